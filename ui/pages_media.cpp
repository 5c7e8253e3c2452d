// The media page: the folder, the base delay, the media queue and the captions.

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/radio_choice.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

constexpr int FOLDER_LABEL_CHARS = 16;
constexpr int DELAY_LABEL_CHARS = 26;
constexpr int DELAY_ENTRY_CHARS = 8;
constexpr int HINT_WRAP = 940;
constexpr int QUEUE_LINES = 8;
constexpr int CAPTION_LINES = 3;
constexpr FontSpec COUNT_FONT{ui::F_FAMILY, 10, false};

const QString DELAY_HINT = QStringLiteral(
    "A random extra wait is always added on top, so the rhythm never looks automated — 30s becomes 30–63s, "
    "and it is never the same twice.  Use 30 for short runs, 60 for 10–25 posts, 120 beyond that, and 60 or "
    "more whenever Mastodon is ticked.  Daily caps matter too: Instagram 100 posts a day, YouTube 100 uploads, "
    "and X now charges per post.  Full details under “How often you can safely post” in the User Guide.");

QLineEdit* card_entry(QWidget* parent, const QString& text) {
    auto* field = new QLineEdit(text, parent);
    field->setFont(to_qfont(ui::F_SMALL));
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));
    field->setPalette(pal);
    return field;
}

// A caption box: wraps at word boundaries, a one-pixel solid border.
QPlainTextEdit* caption_box(QWidget* parent, const QString& name) {
    auto* box = new QPlainTextEdit(parent);
    box->setFont(to_qfont(ui::F_SMALL));
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setTabChangesFocus(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));
    box->setPalette(pal);
    box->setAccessibleName(name);
    work::set_lines_high(box, CAPTION_LINES, 2 * static_cast<int>(box->document()->documentMargin()));
    box->setMaximumHeight(box->minimumHeight());
    return box;
}

}  // namespace

MediaPage::MediaPage(QWidget* page, WidgetRegistry& registry, MediaCommands commands)
    : QObject(page), registry_(registry), commands_(std::move(commands)) {
    // The two-pane card takes the height the folder card leaves.
    page->layout()->setAlignment(Qt::Alignment());

    // Folder, order and delay
    QFrame* folder_card = work::card(page);
    registry_._track({.frame = folder_card});
    cards_.emplace_back(folder_card);
    QVBoxLayout* folder_column = work::column(folder_card);
    QLabel* heading =
        work::label(folder_card, QStringLiteral("Folder, order and delay"), ui::F_SECTION, ui::BLUE_BRIGHT);
    registry_._track({.label = heading});
    add_padded(folder_column, heading, {14, 12, 14, 6}, 0, Qt::AlignLeft);

    QFrame* body = work::frame(folder_card);
    registry_._track({.frame = body});
    add_padded(folder_column, body, {14, 0, 14, 10});
    QVBoxLayout* rows = work::column(body);

    QFrame* folder_row = work::frame(body);
    registry_._track({.frame = folder_row});
    add_padded(rows, folder_row, {0, 3, 0, 3});
    QHBoxLayout* folder_line = work::row(folder_row);
    QLabel* folder_label = work::label(folder_row, QStringLiteral("Media folder"), ui::F_SMALL, ui::TEXT_MAIN);
    folder_label->setFixedWidth(work::chars_wide(folder_label->font(), FOLDER_LABEL_CHARS));
    folder_var = card_entry(folder_row, QString());
    folder_var->setAccessibleName(QStringLiteral("Media folder"));
    folder_label->setBuddy(folder_var);
    registry_._track({.label = folder_label, .entry = folder_var});
    folder_line->addWidget(folder_label);
    folder_line->addWidget(folder_var, 1);
    folder_line->addSpacing(10);
    _navy_btn(folder_row, QStringLiteral("Choose Folder"), [this] { commands_.choose_folder(); });
    _navy_btn(folder_row, QStringLiteral("Reload"), [this] { commands_.load_folder(); }, {6, 0});

    QFrame* delay_row = work::frame(body);
    registry_._track({.frame = delay_row});
    add_padded(rows, delay_row, {0, 3, 0, 3});
    QHBoxLayout* delay_line = work::row(delay_row);
    QLabel* delay_label =
        work::label(delay_row, QStringLiteral("Delay after each media job"), ui::F_SMALL, ui::TEXT_MAIN);
    delay_label->setFixedWidth(work::chars_wide(delay_label->font(), DELAY_LABEL_CHARS));
    delay_var = card_entry(delay_row, QStringLiteral("30"));
    delay_var->setFixedWidth(work::chars_wide(delay_var->font(), DELAY_ENTRY_CHARS) + 8);
    delay_var->setAccessibleName(QStringLiteral("Delay after each media job"));
    delay_label->setBuddy(delay_var);
    QLabel* seconds = work::label(delay_row, QStringLiteral("seconds"), ui::F_SMALL, ui::TEXT_MUTED);
    registry_._track({.label = delay_label, .entry = delay_var});
    registry_._track({.label = seconds});
    delay_line->addWidget(delay_label);
    delay_line->addWidget(delay_var);
    delay_line->addSpacing(6);
    delay_line->addWidget(seconds);
    delay_line->addStretch(1);

    auto* hint = new work::CappedWrapLabel(body, HINT_WRAP);
    hint->setText(DELAY_HINT);
    hint->setFont(to_qfont(ui::F_SMALL));
    set_text_colour(hint, ui::TEXT_MUTED);
    fill_background(hint, ui::CARD);
    registry_._track({.label = hint});
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    add_padded(rows, hint, {0, 0, 0, 4});

    // The queue and the captions, side by side
    QFrame* panes_card = work::card(page, 1);
    registry_._track({.frame = panes_card});
    cards_.emplace_back(panes_card);
    QHBoxLayout* panes = work::row(panes_card);

    QFrame* left = work::frame(panes_card);
    registry_._track({.frame = left});
    panes->addWidget(left, 1);
    QVBoxLayout* left_column = work::column(left);
    QLabel* queue_heading =
        work::label(left, QStringLiteral("Media queue (alphabetical)"), ui::F_SECTION, ui::BLUE_BRIGHT);
    registry_._track({.label = queue_heading});
    add_padded(left_column, queue_heading, {14, 10, 14, 4}, 0, Qt::AlignLeft);

    media_list = new QListWidget(left);
    media_list->setFont(to_qfont(ui::F_SMALL));
    media_list->setSelectionMode(QAbstractItemView::SingleSelection);
    media_list->setAccessibleName(QStringLiteral("Media queue (alphabetical)"));
    QPalette list_pal = media_list->palette();
    list_pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    list_pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    list_pal.setColor(QPalette::Highlight, to_qcolor(ui::BLUE));
    list_pal.setColor(QPalette::HighlightedText, QColor(Qt::white));
    list_pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));
    list_pal.setColor(QPalette::Dark, to_qcolor(ui::CARD_EDGE));
    media_list->setPalette(list_pal);
    work::set_lines_high(media_list, QUEUE_LINES);
    queue_heading->setBuddy(media_list);
    registry_._track({.listbox = media_list});
    add_padded(left_column, media_list, {14, 0, 14, 10}, 1);
    connect(media_list, &QListWidget::itemSelectionChanged, this, [this] { commands_.selection_changed(); });

    file_count = work::label(left, QStringLiteral("0 files"), COUNT_FONT, ui::LINK_BLUE);
    registry_._track({.label = file_count});
    add_padded(left_column, file_count, {14, 0, 14, 8}, 0, Qt::AlignLeft);

    QFrame* right = work::frame(panes_card);
    registry_._track({.frame = right});
    panes->addSpacing(14);
    panes->addWidget(right, 1);
    QVBoxLayout* right_column = work::column(right);
    QLabel* captions_heading =
        work::label(right, QStringLiteral("Captions / descriptions"), ui::F_SECTION, ui::BLUE_BRIGHT);
    registry_._track({.label = captions_heading});
    add_padded(right_column, captions_heading, {14, 10, 14, 4}, 0, Qt::AlignLeft);

    caption_mode = new RadioChoice(this, QStringLiteral("single"));
    for (const auto& [text, value] :
         {std::pair{"One caption for all", "single"}, std::pair{"Different caption per file", "perfile"}}) {
        QRadioButton* radio = caption_mode->add(right, QString::fromUtf8(text), value);
        radio->setFont(to_qfont(ui::F_SMALL));
        radio->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
        fill_background(radio, ui::CARD);
        set_text_colour(radio, ui::TEXT_MAIN);
        registry_._track({.radio = radio});
        add_padded(right_column, radio, {14, 0, 0, 0}, 0, Qt::AlignLeft);
    }
    // Captions kept in text files beside the media (clip.txt for clip.mp4), as the command line
    // reads them, so that they need not be typed again.
    QFrame* load_row = work::frame(right);
    registry_._track({.frame = load_row});
    add_padded(right_column, load_row, {14, 6, 14, 0}, 0, Qt::AlignLeft);
    work::row(load_row);
    load_captions_btn =
        _navy_btn(load_row, QStringLiteral("Load captions from .txt files"), [this] { commands_.load_captions(); });

    // A caption box under its caption label, which is also its name for assistive technology.
    auto add_caption_field = [&](const QString& name, int above) {
        QLabel* label = work::label(right, name, ui::F_SMALL, ui::TEXT_MUTED);
        QPlainTextEdit* box = caption_box(right, name);
        label->setBuddy(box);
        registry_._track({.label = label, .text = box});
        add_padded(right_column, label, {14, above, 14, 0}, 0, Qt::AlignLeft);
        add_padded(right_column, box, {14, 0, 14, 0});
        return box;
    };
    common_caption = add_caption_field(QStringLiteral("Common caption / description"), 8);
    file_caption = add_caption_field(QStringLiteral("Selected file caption / description"), 4);
    right_column->addStretch(1);
}

}  // namespace quintaro
