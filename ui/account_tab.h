#pragma once
// A settings tab of the accounts page: one service's fields, its buttons, its status line and
// its connection flow. Each service's tab lives in its own folder (ui/tabs/<service>_tab.*)
// and is a small class on this base, which gives it the tab-building helpers and the one
// runner of connection flows.
//
// Usage: adding a tab
//   1. ui/tabs/<service>_tab.h declares `class FooTab : public AccountTab` with its widgets
//      and its flow; its constructor builds the rows top to bottom with row(), caption(),
//      entry() / secret_entry(), status(), note() and the window's button factories
//      (_navy_btn), binding each entry to its field of the shared AccountState.
//   2. A flow is one call of run_flow: what to check on the UI thread, the blocking work on
//      plain values, and what to store when it succeeds:
//        void FooTab::connect() {
//            const std::string token = to_std(accounts().foo_token.trimmed());
//            if (token.empty()) return host().show_error(QStringLiteral("Enter the token first."));
//            run_flow<FooAccount>(accounts().foo_status, QStringLiteral("Connecting ..."),
//                [token] { return discover_foo_account(token); },
//                [this](const FooAccount& found) {
//                    accounts().foo_account = found;
//                    set_status(accounts().foo_status, QStringLiteral("Connected: ") + to_qstring(found.name));
//                });
//        }
//   3. ui/accounts_page.cpp lists the tab in the notebook's order.
// A tab never includes another tab's or a page's header; what it finds goes into AccountState,
// which validation reads.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/call_context.h"
#include "engine/failure_status.h"
#include "memory/account_state.h"
#include "style/qt_bridge.h"
#include "ui/registry.h"
#include "ui/reporting.h"
#include "ui/status_line.h"
#include "ui/worker_launcher.h"

class QStyle;

namespace quintaro {

// The application's style, drawing every character of a password entry as `mask`. One style
// per mask character is made, owned by the application, and shared by all such entries.
QStyle* mask_style(QChar mask);

// What a worker's call gave: its result, or the text of whatever it raised.
template <class Result>
struct Outcome {
    std::optional<Result> result;
    std::optional<std::string> error;
};

// Runs `call` and catches every failure, whatever its type, as text. The text is raw: the
// flow scrubs it before showing it.
template <class Call>
auto capture_outcome(Call&& call) -> Outcome<std::invoke_result_t<Call>> {
    try {
        return {std::forward<Call>(call)(), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string(error.what())};
    } catch (...) {
        return {std::nullopt, std::string("unknown error")};
    }
}

// What a settings tab may ask of the window, and nothing more.
class TabHost {
public:
    virtual ~TabHost() = default;
    virtual AccountState& account_state() = 0;
    virtual WidgetRegistry& widget_registry() = 0;
    virtual void tab_log(const QString& message) = 0;      // a line in the activity log
    virtual void tab_error(const QString& message) = 0;    // the error dialog
    virtual void tab_open_url(const QUrl& url) = 0;        // the system's browser
    virtual std::shared_ptr<UiHandoff> tab_handoff() = 0;  // workers reach the UI thread through it
    virtual WorkerLauncher& launcher() = 0;                // runs every check in the background
    virtual void accounts_changed() = 0;                   // a check stored what it found
    virtual const Endpoints& tab_endpoints() const = 0;    // the services' addresses
};

class AccountTab : public QWidget {
    Q_OBJECT

public:
    AccountTab(TabHost& host, QString title);

    const QString& title() const { return title_; }

    // Runs the tab's connection check as its button does, for credentials remembered from an
    // earlier session (at start, without asking the user anything). Tabs without a check
    // leave it empty.
    virtual void check_remembered() {}

    // Shows in each entry the text its field holds now: for remembered accounts, which arrive
    // after the tab is built.
    void show_fields();

    // Tab building. A row is a line of the tab `pady` pixels from its neighbours; its caption,
    // entry, buttons and status line are placed in it left to right.
    QWidget* row(int pady);
    // Adds `widget` under what the tab holds, with free space above and below.
    void add(QWidget* widget, int above, int below);
    // A caption `width` characters wide; the entry placed after it in its row takes it as name.
    QLabel* caption(QWidget* row, const QString& text, int width = 26);
    // An entry kept in step with `field` (a text of the window or a credential of an account
    // value, which holds the text as typed).
    QLineEdit* entry(QWidget* row, QString& field);
    QLineEdit* entry(QWidget* row, std::string& field);
    // A key shown in clear whose value the scrubber still hides wherever it is echoed.
    QLineEdit* key_entry(QWidget* row, QString& field);
    QLineEdit* key_entry(QWidget* row, std::string& field);
    // A masked entry (every character "•") whose value is hidden wherever it is echoed.
    QLineEdit* secret_entry(QWidget* row, QString& field);
    QLineEdit* secret_entry(QWidget* row, std::string& field);
    // The status line showing `field`; change it with set_status.
    StatusLine* status(QWidget* row, QString& field);
    void set_status(QString& field, const QString& text);
    // A muted note line across the tab.
    QLabel* note(const QString& text, int above, int below);
    // What an entry holds, without the blanks around it (any Unicode blank, as Qt trims).
    static std::string typed(const std::string& text) { return to_std(to_qstring(text).trimmed()); }
    // A read-only drop-down list across the tab, its choice kept in step with `field`, named
    // `name` for assistive technology.
    QComboBox* chooser(QString& field, const QString& name, int above, int below);
    QComboBox* chooser(std::string& field, const QString& name, int above, int below);
    // A short read-only list placed in `row`, `chars` characters wide, holding `items` with the
    // one in `field` chosen, and kept in step with it.
    QComboBox* row_chooser(QWidget* row, QString& field, const QString& name, const QStringList& items, int chars);
    QComboBox* row_chooser(QWidget* row, std::string& field, const QString& name, const QStringList& items, int chars);
    // The same list, not yet bound to a field.
    QComboBox* row_list(QWidget* row, const QString& name, const QStringList& items, int chars);
    // Makes `items` the list's entries, in order, and chooses the first.
    static void set_choices(QComboBox* list, const QStringList& items);
    // A row of fixed-width widgets: its spare width goes to `widest` (a status line, which then
    // has room for a long text) or, without one, stays free at the row's end.
    static void finish_row(QWidget* row, QWidget* widest = nullptr);
    // An entry `chars` digits wide (its frame kept) that no longer takes the row's spare width.
    static void narrow(QLineEdit* field, int chars);
    // What a discovery found, shown: with no `names`, `none` in the status and the list keeps
    // its entries; otherwise the names become the list's entries with the first chosen, the
    // status says "<n> <counted> found" and `done` goes to the log.
    void show_found(QComboBox* list, const QStringList& names, QString& field, const QString& counted,
                    const QString& none, const QString& done);

    // Runs a connection flow: shows `busy` in the status `field`, runs `work` (plain values
    // only: it runs on a worker through the window's launcher, with the status field as its
    // slot, and gets the call context for its client calls: the flow's stop predicate and the
    // window's service addresses) and hands its outcome back to the UI thread, where a failure shows "Failed: " and
    // the start of the scrubbed error in `field` (and runs `failed`, when given) and a success
    // runs `succeeded`. A newer flow on the same field supersedes this one: its stop predicate
    // turns true and its outcome is dropped, as is an outcome that arrives after the tab or
    // the window is gone.
    template <class Result>
    void run_flow(QString& field, const QString& busy, std::function<Result(const CallContext&)> work,
                  std::function<void(const Result&)> succeeded, std::function<void()> failed = {}) {
        set_status(field, busy);
        QString* status_field = &field;
        host_.launcher().launch(
            status_field,
            // The addresses are taken here, on the UI thread, when the check starts.
            [work = std::move(work), endpoints = host_.tab_endpoints()](const StopPredicate& stop) {
                const CallContext call{.log = {}, .stop = stop, .endpoints = endpoints};
                return capture_outcome([&] { return work(call); });
            },
            [self = QPointer<AccountTab>(this), status_field, succeeded = std::move(succeeded),
             failed = std::move(failed)](const Outcome<Result>& outcome) {
                if (!self) return;
                if (outcome.error) {
                    if (failed) failed();
                    self->set_status(*status_field, to_qstring(failure_status(*outcome.error)));
                    return;
                }
                succeeded(*outcome.result);
                self->host_.accounts_changed();
            });
    }
    // The same for work that reads only the stop predicate.
    template <class Result>
    void run_flow(QString& field, const QString& busy, std::function<Result(const StopPredicate&)> work,
                  std::function<void(const Result&)> succeeded, std::function<void()> failed = {}) {
        run_flow<Result>(field, busy,
                         std::function<Result(const CallContext&)>(
                             [work = std::move(work)](const CallContext& call) { return work(call.stop); }),
                         std::move(succeeded), std::move(failed));
    }
    // The same for work that never needs to stop early.
    template <class Result>
    void run_flow(QString& field, const QString& busy, std::function<Result()> work,
                  std::function<void(const Result&)> succeeded, std::function<void()> failed = {}) {
        run_flow<Result>(
            field, busy,
            std::function<Result(const CallContext&)>([work = std::move(work)](const CallContext&) { return work(); }),
            std::move(succeeded), std::move(failed));
    }

protected:
    TabHost& host() { return host_; }
    AccountState& accounts() { return host_.account_state(); }

    // The spacing every tab keeps, in pixels: above its first row (and the outer rows of the
    // tabs that have two credential rows) and between rows, after a row's buttons, around a note.
    static constexpr int FIRST_ROW_PADY = 8;
    static constexpr int OUTER_ROW_PADY = 6;
    static constexpr int ROW_PADY = 4;
    static constexpr int BUTTON_PADX = 6;
    static constexpr int NOTE_ABOVE = 8;
    static constexpr int NOTE_BELOW = 10;
    // The width, in characters, of a short choice list (an API version, a privacy).
    static constexpr int SHORT_CHOICE_CHARS = 12;

private:
    // An entry of the tab's look, named by the caption before it, not yet bound to a field.
    QLineEdit* plain_entry(QWidget* row);
    QLineEdit* masked(QLineEdit* entry);
    void bind(QComboBox* list, std::string& field);
    void remember_typed_secret(QLineEdit* entry);
    // A choice the account value held before its list had entries (a remembered one), chosen
    // again when a discovery lists it.
    void keep_earlier_choice(QComboBox* list, const QString& choice);
    void choose_earlier_choice(QComboBox* list);
    // A read-only list in the tab's colours, not yet bound to a field.
    static QComboBox* make_list(QWidget* parent, const QString& name);
    void bind(QComboBox* list, QString& field);

    TabHost& host_;
    QString title_;
    std::vector<std::pair<const QString*, QPointer<StatusLine>>> status_lines_;           // field -> line
    std::vector<std::pair<QPointer<QComboBox>, QString>> earlier_choices_;                // list -> choice
    std::vector<std::pair<QPointer<QLineEdit>, std::function<QString()>>> entry_fields_;  // entry -> its field
};

}  // namespace quintaro
