#include "ui/history_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>

#include "publishing/run_history.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/registry.h"
#include "ui/work_widgets.h"

namespace quintaro {
namespace {

// The newest records a listing shows; the command line's `history` shows every one.
constexpr std::size_t SHOWN_RECORDS = 1000;
constexpr int LIST_LINES = 8;

// The state filter's choices: what it shows, and the row's state word it keeps.
struct StateChoice {
    const char* shown;
    const char* word;  // empty: every state
};
constexpr StateChoice STATE_CHOICES[] = {
    {"All states", ""},   {"Published", "done"},     {"Uncertain", "uncertain"},
    {"Failed", "failed"}, {"Being sent", "sending"},
};

QComboBox* filter_list(QWidget* parent, const QString& name) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setFont(to_qfont(ui::F_SMALL));
    list->setAccessibleName(name);
    return list;
}

}  // namespace

HistoryView::HistoryView(QWidget* page, WidgetRegistry& registry, Commands commands)
    : QObject(page), commands_(std::move(commands)) {
    QFrame* card = work::card(page);
    registry._track({.frame = card});
    QVBoxLayout* column = work::column(card, {14, 10, 14, 10});

    QWidget* bar = work::frame(card);
    registry._track({.frame = bar});
    QHBoxLayout* row = work::row(bar);
    QLabel* heading = work::label(bar, QStringLiteral("PUBLISHING HISTORY"), ui::F_TINY, ui::BLUE);
    registry._track({.label = heading});
    row->addWidget(heading);
    row->addStretch(1);

    network_filter = filter_list(bar, QStringLiteral("Show the history of"));
    network_filter->addItem(QStringLiteral("All networks"));
    for (const Network network : ALL_NETWORKS) network_filter->addItem(to_qstring(network_label(network)));
    row->addWidget(network_filter);
    row->addSpacing(8);
    state_filter = filter_list(bar, QStringLiteral("Show the posts that are"));
    for (const StateChoice& choice : STATE_CHOICES) state_filter->addItem(QString::fromUtf8(choice.shown));
    row->addWidget(state_filter);
    row->addSpacing(8);
    forget_button = _navy_btn(bar, QStringLiteral("Forget history…"), [this] {
        if (commands_.forget) commands_.forget();
    });
    column->addWidget(bar);

    note = work::label(card, QString(), ui::F_SMALL, ui::TEXT_MUTED);
    registry._track({.label = note});
    column->addWidget(note);

    list = new QTreeWidget(card);
    list->setAccessibleName(QStringLiteral("Publishing history"));
    list->setAccessibleDescription(QStringLiteral("A post's address opens with a double click, or with Enter."));
    list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("File"), QStringLiteral("Network"),
                           QStringLiteral("State"), QStringLiteral("Address or reason")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setFont(to_qfont(ui::F_SMALL));
    list->header()->setStretchLastSection(true);
    work::set_lines_high(list, LIST_LINES);
    registry._track({.listbox = list});
    column->addWidget(list);

    connect(network_filter, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    connect(state_filter, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    connect(list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { open_row(item); });
    show_note(QStringLiteral("No publishing history is kept."));
}

void HistoryView::show_records(std::vector<HistoryRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const HistoryRecord& a, const HistoryRecord& b) { return a.updated_at > b.updated_at; });
    if (records.size() > SHOWN_RECORDS) records.resize(SHOWN_RECORDS);
    records_ = std::move(records);
    note->setText(records_.empty() ? QStringLiteral("The publishing history holds nothing yet.") : QString());
    note->setVisible(records_.empty());
    refill();
}

void HistoryView::show_note(const QString& text) {
    records_.clear();
    note->setText(text);
    note->setVisible(true);
    refill();
}

void HistoryView::refill() {
    HistoryFilter filter;
    if (const int chosen = network_filter->currentIndex(); chosen > 0) {
        filter.network = ALL_NETWORKS[static_cast<std::size_t>(chosen - 1)];
    }
    if (const int chosen = state_filter->currentIndex(); chosen > 0) {
        filter.state = STATE_CHOICES[static_cast<std::size_t>(chosen)].word;
    }
    list->clear();
    for (const HistoryRecord& record : records_) {
        if (!history_shows(record, filter)) continue;
        const HistoryRow row = history_row(record);
        auto* item = new QTreeWidgetItem(list, {to_qstring(row.time), to_qstring(row.file), to_qstring(row.network),
                                                to_qstring(row.state), to_qstring(row.detail)});
        item->setToolTip(1, to_qstring(record.path));
        if (record.state == HistoryState::Done && !record.address.empty()) {
            item->setData(4, Qt::UserRole, to_qstring(record.address));
        }
    }
}

void HistoryView::open_row(QTreeWidgetItem* item) {
    const QString address = item != nullptr ? item->data(4, Qt::UserRole).toString() : QString();
    if (!address.isEmpty() && commands_.open_address) commands_.open_address(QUrl(address));
}

}  // namespace quintaro
