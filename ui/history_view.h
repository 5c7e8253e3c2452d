#pragma once
// The publishing history on the activity page: what went where, newest first, filtered by
// network and by state. A post's address opens with a double click or with Enter on its row;
// "Forget history…" deletes the history after asking (the window's command).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "publishing/history.h"

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quintaro {

class HoverButton;
struct WidgetRegistry;

class HistoryView : public QObject {
    Q_OBJECT

public:
    struct Commands {
        std::function<void()> forget;
        std::function<void(const QUrl&)> open_address;
    };
    // Builds the view's card at the end of `page`.
    HistoryView(QWidget* page, WidgetRegistry& registry, Commands commands);

    // Lists `records` (any order; shown newest first) through the filters.
    void show_records(std::vector<HistoryRecord> records);
    // No list, and why: no history kept, or it could not be read.
    void show_note(const QString& note);

    QPointer<QComboBox> network_filter;
    QPointer<QComboBox> state_filter;
    QPointer<QTreeWidget> list;
    QPointer<HoverButton> forget_button;
    QPointer<QLabel> note;

private:
    void refill();
    void open_row(QTreeWidgetItem* item);

    Commands commands_;
    std::vector<HistoryRecord> records_;
};

}  // namespace quintaro
