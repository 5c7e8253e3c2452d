// The accounts page: one card holding the notebook of service tabs, and the small builders
// every tab is made of (caption, entry bound to a field, status line bound to a field).

#include "ui/accounts_page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QTabWidget>
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "engine/scrub.h"

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/flat_style.h"
#include "ui/pack.h"
#include "ui/status_line.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

constexpr int CARD_GAP_BELOW = 14;
constexpr int NOTEBOOK_SIDES = 14;
constexpr int NOTEBOOK_BELOW = 10;
constexpr int LABEL_GAP_RIGHT = 8;
constexpr int STATUS_GAP_LEFT = 10;
constexpr int ENTRY_MIN_CHARS = 20;

using TabBuilder = void (ZeduZorivuApp::*)(QWidget*);

struct AccountTab {
    const char* title;
    TabBuilder build;
};

// The notebook's tabs in their fixed order. The Meta, YouTube, LinkedIn, X, Pinterest and
// Reddit tabs join in that order before Cloudinary when their builders exist.
const std::array<AccountTab, 3> ACCOUNT_TABS{{
    {"Cloudinary (helper)", &ZeduZorivuApp::_build_cloudinary_tab},
    {"Telegram", &ZeduZorivuApp::_build_telegram_tab},
    {"Mastodon", &ZeduZorivuApp::_build_mastodon_tab},
}};

// Draws password entries with a chosen mask character; everything else is the base style's.
class MaskStyle : public QProxyStyle {
public:
    MaskStyle(QStyle* base, QChar mask) : QProxyStyle(base), mask_(mask) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    QChar mask_;
};

// A fresh copy of the application's style to wrap (a proxy takes ownership of its base).
QStyle* new_base_style() {
    if (FlatStyle::current() != nullptr) return new FlatStyle;
    return nullptr;  // QProxyStyle then wraps the platform's default style
}

// The tab's single column; rows and notes are stacked at its top.
QVBoxLayout* tab_column(QWidget* tab) {
    if (auto* column = qobject_cast<QVBoxLayout*>(tab->layout())) return column;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}

}  // namespace

QStyle* mask_style(QChar mask) {
    static std::map<char16_t, QPointer<QStyle>> styles;
    QPointer<QStyle>& style = styles[mask.unicode()];
    if (!style) {
        style = new MaskStyle(new_base_style(), mask);
        style->setParent(qApp);
    }
    return style;
}

void ZeduZorivuApp::_build_accounts_page() {
    QWidget* page = pages["accounts"];
    auto* card = new QFrame(page);
    fill_background(card, ui::CARD);
    add_padded(static_cast<QBoxLayout*>(page->layout()), card, {0, 0, 0, CARD_GAP_BELOW});
    _track({.frame = card});
    accounts_card = card;  // a section card: the finishing steps register it and give it its ring

    auto* card_column = new QVBoxLayout(card);
    card_column->setContentsMargins(NOTEBOOK_SIDES, 0, NOTEBOOK_SIDES, NOTEBOOK_BELOW);
    card_column->setSpacing(0);
    notebook = new QTabWidget(card);
    notebook->setAccessibleName(QStringLiteral("Account connections"));
    card_column->addWidget(notebook);
    _track({.notebook = notebook});

    for (const AccountTab& entry : ACCOUNT_TABS) {
        auto* tab = new QWidget;
        fill_background(tab, ui::CARD);
        tab_column(tab);
        notebook->addTab(tab, QString::fromUtf8(entry.title));
        (this->*entry.build)(tab);
    }
}

void ZeduZorivuApp::show_account_tab(const QString& title) {
    show_page(QStringLiteral("accounts"));
    if (!notebook) return;
    for (int i = 0; i < notebook->count(); ++i) {
        if (notebook->tabText(i) == title) notebook->setCurrentIndex(i);
    }
}

QWidget* ZeduZorivuApp::_tab_row(QWidget* tab, int pady) {
    auto* row = new QWidget(tab);
    fill_background(row, ui::CARD);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    _tab_add(tab, row, pady, pady);
    return row;
}

void ZeduZorivuApp::_tab_add(QWidget* tab, QWidget* widget, int above, int below) {
    QVBoxLayout* column = tab_column(tab);
    // Before the closing stretch, which keeps the tab's contents at its top.
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(0, above, 0, below);
    wrap->setSpacing(0);
    wrap->addWidget(widget);
    column->insertLayout(column->count() - 1, wrap);
}

QLabel* ZeduZorivuApp::_tab_label(QWidget* parent, const QString& text, int width) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(to_qfont(ui::F_SMALL));
    set_text_colour(label, ui::TEXT_MAIN);
    fill_background(label, ui::CARD);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('0')) * width);
    pack_left(parent, label, PadX{0, LABEL_GAP_RIGHT});
    return label;
}

QLineEdit* ZeduZorivuApp::_tab_entry(QWidget* parent, QString& variable, const QString& show) {
    auto* entry = new QLineEdit(parent);
    entry->setFont(to_qfont(ui::F_SMALL));
    // A crowded row clips its status line rather than squeezing the entry away.
    entry->setMinimumWidth(QFontMetrics(entry->font()).horizontalAdvance(QLatin1Char('0')) * ENTRY_MIN_CHARS);
    QPalette pal = entry->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));  // text and caret
    pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));   // ring without focus
    pal.setColor(QPalette::Dark, to_qcolor(ui::GOLD));       // ring with focus
    entry->setPalette(pal);
    if (!show.isEmpty()) {
        entry->setStyle(mask_style(show.at(0)));
        entry->setEchoMode(QLineEdit::Password);
    }
    entry->setText(variable);
    QString* field = &variable;
    connect(entry, &QLineEdit::textChanged, this, [field](const QString& text) { *field = text; });
    if (!show.isEmpty()) remember_typed_secret(entry);

    // The caption placed just before the entry names it for assistive technology.
    if (auto* row = qobject_cast<QBoxLayout*>(parent->layout())) {
        for (int i = row->count() - 1; i >= 0; --i) {
            if (auto* caption = qobject_cast<QLabel*>(row->itemAt(i)->widget())) {
                caption->setBuddy(entry);
                entry->setAccessibleName(caption->text());
                break;
            }
        }
    }
    if (auto* row = qobject_cast<QBoxLayout*>(parent->layout())) row->addWidget(entry, 1);
    else pack_left(parent, entry);
    _track({.entry = entry});
    return entry;
}

QLabel* ZeduZorivuApp::_tab_status(QWidget* parent, QString& variable) {
    auto* status = new StatusLine(parent, variable);
    status->setFont(to_qfont(ui::F_SMALL));
    status->set_status(variable);
    set_text_colour(status, ui::LINK_BLUE);
    fill_background(status, ui::CARD);
    pack_left(parent, status, PadX{STATUS_GAP_LEFT, 0});
    _status_lines.emplace_back(&variable, status);
    return status;
}

void ZeduZorivuApp::_set_status(QString& variable, const QString& text) {
    variable = text;
    for (const auto& [field, line] : _status_lines) {
        if (field != &variable || !line) continue;
        if (auto* status = qobject_cast<StatusLine*>(line.data())) status->set_status(text);
        else line->setText(text);
    }
}

void ZeduZorivuApp::remember_typed_secret(QLineEdit* entry) {
    // Whatever the user types here is hidden wherever it shows up: in the log, a status line,
    // a dialog or the error stream, also in forms no scrubbing pattern knows.
    const std::string field = "entry@" + std::to_string(reinterpret_cast<std::uintptr_t>(entry));
    const auto remember = [field](const QString& text) { remember_secret(field, to_std(text)); };
    remember(entry->text());
    connect(entry, &QLineEdit::textChanged, this, remember);
    connect(entry, &QObject::destroyed, this, [field] { remember_secret(field, ""); });
}

QLabel* ZeduZorivuApp::_tab_note(QWidget* tab, const QString& text, int above, int below) {
    auto* note = new QLabel(tab);
    note->setTextFormat(Qt::PlainText);
    note->setText(text);
    note->setFont(to_qfont(ui::F_TINY));
    set_text_colour(note, ui::TEXT_MUTED);
    fill_background(note, ui::CARD);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _tab_add(tab, note, above, below);
    return note;
}

}  // namespace quintaro
