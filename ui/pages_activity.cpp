// The activity page.

#include <QCheckBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

#include "engine/text.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/card_ring.h"
#include "ui/flat_style.h"
#include "ui/pack.h"
#include "ui/radio_choice.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

// "Consolas" where the system has it, else the system's fixed-width face.
QFont log_font() {
    QFont font(QStringLiteral("Consolas"), 12);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QPlainTextEdit* log_view(QWidget* parent) {
    auto* log = new QPlainTextEdit(parent);
    log->setReadOnly(true);
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log->setFrameShape(QFrame::NoFrame);
    log->setFont(log_font());
    log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setAccessibleName(QStringLiteral("Activity log"));
    QPalette pal = log->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::LOG_BG));
    pal.setColor(QPalette::Window, to_qcolor(ui::LOG_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::LOG_FG));
    pal.setColor(QPalette::Link, to_qcolor(ui::LOG_FG));  // the caret (ui/flat_style.h)
    pal.setColor(QPalette::Highlight, to_qcolor(ui::NAVY_DEEP));
    pal.setColor(QPalette::HighlightedText, QColor(Qt::white));
    log->setPalette(pal);

    // The scrollbar: a BLUE face on a NAVY_DEEP trough.
    QPalette bar = log->verticalScrollBar()->palette();
    bar.setColor(QPalette::Window, to_qcolor(ui::NAVY_DEEP));
    bar.setColor(QPalette::Button, to_qcolor(ui::BLUE));
    bar.setColor(QPalette::Mid, to_qcolor(ui::BLUE));
    log->verticalScrollBar()->setPalette(bar);
    log->verticalScrollBar()->setProperty(SCROLLBAR_ACTIVE_FACE, to_qcolor(ui::CYAN_PALE));
    return log;
}

}  // namespace

ActivityPage::ActivityPage(QWidget* page, WidgetRegistry& registry) : QObject(page), registry_(registry) {
    // The log's frame takes the whole height of the page.
    page->layout()->setAlignment(Qt::Alignment());

    QFrame* log_frame = work::frame(page, ui::LOG_BG);
    registry_.theme_log_bg_frames.emplace_back(log_frame);
    set_card_ring(log_frame, ui::CARD_EDGE);
    static_cast<QBoxLayout*>(page->layout())->addWidget(log_frame, 1);
    QVBoxLayout* column = work::column(log_frame);
    QLabel* caption = work::label(log_frame, QStringLiteral("ACTIVITY LOG"), ui::F_TINY, ui::BLUE, ui::LOG_BG);
    add_padded(column, caption, {12, 8, 12, 2}, 0, Qt::AlignLeft);
    log_text = log_view(log_frame);
    log_text->setAccessibleDescription(
        QStringLiteral("Web addresses of posts open with a click, or with Enter when the caret is in one."));
    open_address = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    log_text->installEventFilter(this);
    log_text->viewport()->installEventFilter(this);
    log_text->viewport()->setMouseTracking(true);
    caption->setBuddy(log_text);
    add_padded(column, log_text, {12, 0, 12, 10}, 1);
}

namespace {

// The web address under a text cursor's position in the log, or an empty text.
QString address_under(const QTextCursor& cursor) {
    const QString line = cursor.block().text();
    const std::string text = line.toStdString();
    const int column = cursor.positionInBlock();
    // Columns count UTF-16 units; the search counts bytes of the UTF-8 text.
    const std::size_t at = line.left(column).toUtf8().size();
    return QString::fromStdString(std::string(address_at(text, at)));
}

}  // namespace

bool ActivityPage::eventFilter(QObject* watched, QEvent* event) {
    if (!log_text) return false;
    if (watched == log_text->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const bool over = !address_under(log_text->cursorForPosition(move->position().toPoint())).isEmpty();
            log_text->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            // A drag that selected text is a selection, not a click on an address.
            if (release->button() == Qt::LeftButton && !log_text->textCursor().hasSelection()) {
                const QString address = address_under(log_text->cursorForPosition(release->position().toPoint()));
                if (!address.isEmpty() && open_address) open_address(QUrl(address));
            }
        }
    } else if (watched == log_text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QString address = address_under(log_text->textCursor());
            if (!address.isEmpty() && open_address) {
                open_address(QUrl(address));
                return true;
            }
        }
    }
    return false;
}

void ActivityPage::append(const QStringList& entries) {
    log_text->appendPlainText(entries.join(QLatin1Char('\n')));
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace quintaro
