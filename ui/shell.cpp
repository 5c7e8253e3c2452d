// The frame around the pages: sidebar, header and footer.

#include <QBoxLayout>
#include <QLabel>

#include "memory/settings.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/gradient_button.h"
#include "style/window_helpers.h"
#include "ui/app.h"
#include "ui/clickable_label.h"
#include "ui/pack.h"
#include "ui/page_table.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

constexpr int SIDEBAR_WIDTH = 232;
constexpr int BADGE_HEIGHT = 46;
constexpr FontSpec WORDMARK_FONT{FAMILY, 13, true};
constexpr FontSpec EDITION_FONT{FAMILY, 8, true};
constexpr FontSpec SUPPORT_FONT{FAMILY, 10, true};
constexpr std::string_view WHITE = "#ffffff";
constexpr std::string_view HEADER_BUTTON_BG = "#18243d";

QVBoxLayout* bare_column(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QHBoxLayout* bare_row(QWidget* widget) {
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

QLabel* text_label(QWidget* parent, const QString& text, const FontSpec& font, std::string_view colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(to_qfont(font));
    set_text_colour(label, colour);
    return label;
}

}  // namespace

void ZeduZorivuApp::_build_sidebar(QWidget* shell) {
    const ThemeColours& pal0 = theme_palette(ThemeName::Dark);
    const std::string& sidebar = pal0.sidebar;

    auto* bar = new QWidget(shell);
    bar->setFixedWidth(SIDEBAR_WIDTH);
    fill_background(bar, sidebar);
    sidebar_frames.emplace_back(bar);
    shell->layout()->addWidget(bar);
    auto* column = bare_column(bar);

    _build_brand(bar);

    auto* separator = new QWidget(bar);
    separator->setFixedHeight(1);
    fill_background(separator, mix(sidebar, WHITE, 0.1));
    add_padded(column, separator, {16, 14, 16, 10});

    for (const PageInfo& page : PAGES) add_padded(column, _nav_item(bar, page), {10, 1, 10, 1});
    column->addStretch(1);

    auto* bottom = new QWidget(bar);
    fill_background(bottom, sidebar);
    sidebar_frames.emplace_back(bottom);
    auto* bottom_column = bare_column(bottom);
    bottom_column->setContentsMargins(14, 14, 14, 14);
    bottom_column->addWidget(new Button(bottom, QStringLiteral("WhatsApp support"),
                                        [this] { open_url(QUrl(WHATSAPP_LINK)); },
                                        {.bg = std::string(WHATSAPP),
                                         .fg = "white",  // a name: disabled, it greys to the target
                                         .font = SUPPORT_FONT,
                                         .padx = 10,
                                         .pady = 7}));
    column->addWidget(bottom);
}

// Badge and two-line wordmark with the edition tag.
void ZeduZorivuApp::_build_brand(QWidget* sidebar_bar) {
    const std::string& sidebar = theme_palette(ThemeName::Dark).sidebar;
    auto* brand = new QWidget(sidebar_bar);
    fill_background(brand, sidebar);
    sidebar_frames.emplace_back(brand);
    auto* row = bare_row(brand);
    row->setContentsMargins(16, 18, 16, 6);

    const QPixmap badge = load_icon(QStringLiteral("quintaro_badge_256.png"), BADGE_HEIGHT);
    if (!badge.isNull()) {
        auto* logo = new QLabel(brand);
        logo->setPixmap(badge);
        fill_background(logo, WHITE);
        _logo_frames.emplace_back(logo);
        row->addWidget(logo, 0, Qt::AlignVCenter);
    }
    row->addSpacing(10);

    auto* wordmark = new QWidget(brand);
    fill_background(wordmark, sidebar);
    sidebar_frames.emplace_back(wordmark);
    auto* lines = bare_column(wordmark);
    lines->addWidget(text_label(wordmark, QStringLiteral("QUIN"), WORDMARK_FONT, WHITE));

    auto* second = new QWidget(wordmark);
    fill_background(second, sidebar);
    sidebar_frames.emplace_back(second);
    auto* second_row = bare_row(second);
    second_row->addWidget(text_label(second, QStringLiteral("TARO"), WORDMARK_FONT, BLUE_BRIGHT));
    second_row->addSpacing(6);
    QLabel* tag = text_label(second, QStringLiteral("DESKTOP"), EDITION_FONT, WHITE);
    fill_background(tag, ORANGE);
    tag->setContentsMargins(3, 0, 3, 0);
    second_row->addWidget(tag, 0, Qt::AlignVCenter);
    second_row->addStretch(1);
    lines->addWidget(second);

    row->addWidget(wordmark, 1, Qt::AlignVCenter);
    static_cast<QBoxLayout*>(sidebar_bar->layout())->addWidget(brand);
}

NavEntry* ZeduZorivuApp::_nav_item(QWidget* sidebar_bar, const PageInfo& page) {
    const ThemeColours& pal0 = theme_palette(ThemeName::Dark);
    const QString key = page.key;
    auto* entry = new NavEntry(
        sidebar_bar, key, page.icon, page.label, [this, key] { show_page(key); },
        [this, key](bool entering) { _nav_hover(key, entering); });
    entry->recolour(pal0.sidebar, pal0.text_dim, pal0.sidebar);
    sidebar_frames.emplace_back(entry);
    nav_buttons_[key] = entry;
    return entry;
}

// Support contacts, the guide and the theme switch at the right; the gradient rule below.
void ZeduZorivuApp::_build_header(QWidget* column) {
    auto* header = new QWidget(column);
    fill_background(header, ui::NAVY);
    _header_ = header;
    column->layout()->addWidget(header);
    auto* header_column = bare_column(header);

    auto* bar = new QWidget(header);
    fill_background(bar, ui::NAVY);
    _header_wraps.emplace_back(bar);
    add_padded(header_column, bar, {20, 10, 20, 10});
    auto* bar_row = bare_row(bar);
    bar_row->addStretch(1);

    auto* actions = new QWidget(bar);
    fill_background(actions, ui::NAVY);
    _header_wraps.emplace_back(actions);
    bar_row->addWidget(actions);
    auto* buttons = bare_row(actions);
    buttons->setSpacing(8);

    const ButtonOptions look{.bg = std::string(HEADER_BUTTON_BG),
                             .fg = std::string(ui::TEXT_MAIN),
                             .font = SUPPORT_FONT,
                             .padx = 13,
                             .pady = 6};
    buttons->addWidget(new Button(
        actions, QStringLiteral("WhatsApp"), [this] { open_url(QUrl(WHATSAPP_LINK)); }, look));
    buttons->addWidget(new Button(
        actions, QStringLiteral("Email us"), [this] { open_url(QUrl(support_mail_link())); }, look));
    buttons->addWidget(new Button(
        actions, QStringLiteral("User Guide"), [this] { _open_guide(); }, look));
    theme_button_ = new Button(
        actions, QStringLiteral("☾  Light mode"), [this] { _toggle_theme(); }, look);
    buttons->addWidget(theme_button_);

    header_column->addWidget(accent_strip(header, 3, GRADIENT));
}

// The maker's line at the left, the support contacts at the right (a click opens the chat).
void ZeduZorivuApp::_build_footer() {
    const ThemeColours& pal0 = theme_palette(ThemeName::Dark);
    const std::string& surface = pal0.surface;
    const std::string& muted = pal0.muted;

    auto* footer = new QWidget(root);
    fill_background(footer, surface);
    footer_frame_ = footer;
    root->layout()->addWidget(footer);
    auto* row = bare_row(footer);
    row->setContentsMargins(16, 7, 16, 7);

    QLabel* maker = text_label(footer, MAKER_LINE, ui::F_TINY, muted);
    fill_background(maker, surface);
    maker->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* contacts = new ClickableLabel(footer, SUPPORT_EMAIL + QStringLiteral("   ·   WhatsApp ") + WHATSAPP_NUMBER,
                                        [this] { open_url(QUrl(WHATSAPP_LINK)); });
    contacts->setFont(to_qfont(ui::F_TINY));
    set_text_colour(contacts, muted);
    fill_background(contacts, surface);
    contacts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    row->addWidget(maker);
    row->addStretch(1);
    row->addWidget(contacts);
    footer_labels_ = {maker, contacts};
}

}  // namespace quintaro
