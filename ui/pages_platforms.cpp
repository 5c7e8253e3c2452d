// The platforms page: where the run goes (one tick per network) and what kind of content it is.

#include <QCheckBox>
#include <QRadioButton>
#include <array>
#include <string_view>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/pack.h"
#include "ui/radio_choice.h"
#include "ui/service_tabs.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

// The ticks go in the fixed network order; the first five fill the first column.
constexpr std::size_t FIRST_COLUMN_SIZE = 5;
constexpr int COLUMN_GAP = 16;
constexpr int GROUP_GAP = 14;

// A tick on the card: the indicator in the dark palette's selection colour.
QCheckBox* network_check(QWidget* parent, const NetworkTick& tick) {
    auto* check = new QCheckBox(QString::fromUtf8(tick.label), parent);
    check->setFont(to_qfont(ui::F_SMALL));
    check->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
    fill_background(check, ui::CARD);
    set_text_colour(check, tick.colour);
    QPalette pal = check->palette();
    pal.setColor(QPalette::Base, to_qcolor(theme_palette(ThemeName::Dark).select));
    check->setPalette(pal);
    return check;
}

QRadioButton* styled_radio(QRadioButton* radio) {
    radio->setFont(to_qfont(ui::F_SMALL));
    radio->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
    fill_background(radio, ui::CARD);
    set_text_colour(radio, ui::TEXT_MAIN);
    // The dot of the chosen one in BLUE (ui/flat_style.h draws the ring).
    QPalette pal = radio->palette();
    pal.setColor(QPalette::Highlight, to_qcolor(ui::BLUE));
    radio->setPalette(pal);
    return radio;
}

}  // namespace

PlatformsPage::PlatformsPage(QWidget* page, WidgetRegistry& registry) : QObject(page), registry_(registry) {
    QFrame* card = work::card(page);
    registry_._track({.frame = card});
    cards_.emplace_back(card);

    auto* groups = work::frame(card);
    registry_._track({.frame = groups});
    work::column(card)->addWidget(groups);
    QHBoxLayout* group_row = work::row(groups, {14, 0, 14, 10});

    auto* networks = work::frame(groups);
    registry_._track({.frame = networks});
    QHBoxLayout* columns = work::row(networks);
    std::array<QFrame*, 2> column_frames{work::frame(networks), work::frame(networks)};
    for (QFrame* column_frame : column_frames) {
        registry_._track({.frame = column_frame});
        work::column(column_frame)->setAlignment(Qt::AlignTop);
    }
    columns->addWidget(column_frames[0], 0, Qt::AlignTop);
    columns->addSpacing(COLUMN_GAP);
    columns->addWidget(column_frames[1], 0, Qt::AlignTop);

    for (const Network network : ALL_NETWORKS) {
        QFrame* column_frame = column_frames[network_index(network) < FIRST_COLUMN_SIZE ? 0 : 1];
        QCheckBox* check = network_check(column_frame, network_tick(network));
        registry_._track({.check = check});
        use_platforms[network_index(network)] = check;
        add_padded(static_cast<QBoxLayout*>(column_frame->layout()), check, {0, 1, 0, 1}, 0, Qt::AlignLeft);
    }
    group_row->addWidget(networks, 0, Qt::AlignTop);

    QFrame* separator = work::frame(groups, ui::CARD_EDGE);
    separator->setFixedWidth(1);
    registry_._track({.frame = separator});
    group_row->addSpacing(GROUP_GAP);
    group_row->addWidget(separator);
    group_row->addSpacing(GROUP_GAP);

    auto* content_group = work::frame(groups);
    registry_._track({.frame = content_group});
    QVBoxLayout* content_column = work::column(content_group);
    QLabel* heading = work::label(content_group, QStringLiteral("Content type"), ui::F_SECTION, ui::BLUE_BRIGHT);
    registry_._track({.label = heading});
    content_column->addWidget(heading, 0, Qt::AlignLeft);
    content_mode = new RadioChoice(this, QStringLiteral("post"));
    for (const auto& [text, value] :
         {std::pair{"Post (image / normal video)", "post"}, std::pair{"Reel / Short (MP4/MOV only)", "reel"}}) {
        QRadioButton* radio = styled_radio(content_mode->add(content_group, QString::fromUtf8(text), value));
        registry_._track({.radio = radio});
        content_column->addWidget(radio, 0, Qt::AlignLeft);
    }
    group_row->addSpacing(GROUP_GAP);
    group_row->addWidget(content_group, 0, Qt::AlignTop);
    group_row->addStretch(1);
}

PlatformTicks PlatformsPage::selected() const {
    PlatformTicks ticks;
    for (std::size_t i = 0; i < use_platforms.size(); ++i)
        ticks.ticks[i] = use_platforms[i] && use_platforms[i]->isChecked();
    return ticks;
}

ContentMode PlatformsPage::mode() const {
    return content_mode ? content_mode_from(content_mode->value_std()).value_or(ContentMode::Post) : ContentMode::Post;
}

}  // namespace quintaro
