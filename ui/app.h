#pragma once
// The main window object: it composes the interface in the top-level widget it is given
// and owns the run. The sidebar, header, page area and footer are built here (ui/app.cpp,
// ui/shell.cpp); each page is a class that owns its widgets (ui/work_pages.h, ui/accounts_page.h)
// and each settings tab a class in its service's folder (ui/account_tab.h). The window reads
// them through their narrow interfaces, hands tabs what they may ask for (TabHost) and keeps
// the account state that validation reads.
//
// Adding a page's contents: a class that takes its page frame (pages["<key>"], whose
// QVBoxLayout keeps its widgets at the top of the scrolling page) and the widget registry,
// builds its widgets and registers every widget whose colours follow the theme:
//     auto* card = work::card(page);
//     registry._track({.frame = card, .label = caption});
// _build_page_contents makes the pages in the window's construction, after all six page
// frames exist and before the first page is shown and the theme is applied.
//
// Usage (see app/main.cpp):
//     QWidget window;
//     auto* ui = new ZeduZorivuApp(&window);  // owned by the window
//     ui->_log("Quintaro ready.");

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/posting_run.h"
#include "publishing/preflight.h"
#include "publishing/publisher.h"
#include "publishing/run_report.h"
#include "publishing/validation.h"

#include "memory/account_memory.h"
#include "memory/account_state.h"
#include "style/button.h"
#include "style/kit_colours.h"
#include "ui/account_tab.h"
#include "ui/hover_button.h"
#include "ui/nav_entry.h"
#include "ui/registry.h"
#include "ui/reporting.h"
#include "ui/scroll_page.h"
#include "ui/worker_launcher.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QStackedLayout;
class QTimer;

namespace quintaro {

struct PageInfo;
class AccountsPage;
class ActivityPage;
class HistoryView;
class HoverButton;
class MediaPage;
class OverviewPage;
class PlatformsPage;
class PublishPage;
class RadioChoice;

class ZeduZorivuApp : public QObject, public WidgetRegistry, public TabHost {
    Q_OBJECT

public:
    // Builds the interface into `root`, which becomes this object's parent. With `memory`, the
    // accounts page offers to remember the accounts, and the ones remembered before fill the
    // tabs (their checks start with check_remembered_accounts); without it nothing is remembered.
    explicit ZeduZorivuApp(QWidget* root, std::unique_ptr<AccountMemory> memory = nullptr);

    // Shows page `key` and marks its navigation entry; a key that is not a page is ignored.
    void show_page(const QString& key);
    // Shows the accounts page with the notebook's tab titled `title`; an unknown title shows
    // the page as it is.
    void show_account_tab(const QString& title);
    // Lightens or restores the entry of `key` under the pointer; not the page on show.
    void _nav_hover(const QString& key, bool entering);
    // Makes one scrollable page in `parent` and returns its content frame.
    QWidget* _make_page(QWidget* parent, const QString& key, const ThemeColours& pal);
    // Brings the page's layout up to date and applies the scroll-back rule.
    void _refit_page(const QString& key);

    // Writes one line to the activity log (the activity page shows it).
    void _log(const QString& message);
    // Refreshes the overview's figures.
    void _refresh_stats();
    // Rewrites the publish page's summary of what START would do.
    void _refresh_run_summary();
    // The overview page; null until it is built.
    OverviewPage* overview_page() const;
    // Opens the built-in user guide.
    void _open_guide();
    // Starts the animated switch between the dark and the light theme.
    void _toggle_theme();
    // Recolours every registered widget for the theme `theme`.
    void _apply_theme_snapshot(ThemeName theme);
    // The same for a palette: a frame of the animated switch (`named` empty) or a theme's own.
    void _apply_theme_snapshot(const ThemeColours& pal, std::optional<ThemeName> named);
    // Makes every descendant of `widget` (a notebook's tab page) show the page's colours;
    // drop-down lists get their own.
    void _theme_children(QWidget* widget, const ThemeColours& pal);
    // Makes every registered widget follow the window palette again: cards, labels, checks,
    // radios and fields take its colours, surfaces show the page behind the cards.
    void _follow_window_palette();

    QWidget* root;
    ThemeName theme_name = ThemeName::Dark;
    QString current_page = QStringLiteral("overview");
    // The shell, read-only: page frames, canvases and holders by page key, the navigation
    // entries, the title and hint, the header, the theme switch and the footer.
    const std::map<QString, QPointer<QWidget>>& pages() const { return pages_; }
    const std::map<QString, QPointer<QScrollArea>>& page_canvases() const { return page_canvases_; }
    const std::map<QString, QPointer<ScrollPage>>& page_holders() const { return page_holders_; }
    const std::map<QString, QPointer<NavEntry>>& nav_buttons() const { return nav_buttons_; }
    QLabel* page_title() const { return page_title_; }
    QLabel* page_hint() const { return page_hint_; }
    QWidget* _header() const { return _header_; }
    Button* theme_button() const { return theme_button_; }
    QWidget* footer_frame() const { return footer_frame_; }
    const std::vector<QPointer<QLabel>>& footer_labels() const { return footer_labels_; }
    // Pending while a burst of size changes settles; one re-fit follows the last change.
    QTimer* _resize_settle_job;
    int resize_settle_ms = 120;
    bool _theme_anim_running = false;
    int theme_frame_ms = 28;  // between two frames of the switch; tests shorten it

    // Opens an address in the web browser; tests replace it.
    std::function<void(const QUrl&)> open_url;

    // The accounts page's fields and what its connection checks found.
    AccountState accounts;
    AccountsPage* accounts_page() const { return accounts_page_; }

    // What the settings tabs may ask of the window.
    AccountState& account_state() override { return accounts; }
    WidgetRegistry& widget_registry() override { return *this; }
    void tab_log(const QString& message) override { _log(message); }
    void tab_error(const QString& message) override;
    void tab_open_url(const QUrl& url) override { open_url(url); }
    std::shared_ptr<UiHandoff> tab_handoff() override { return handoff_; }
    WorkerLauncher& launcher() override { return launcher_; }
    void accounts_changed() override {
        _refresh_stats();
        _remember_soon();
    }
    const Endpoints& tab_endpoints() const override { return endpoints; }

    // --- remembered accounts (ui/remembering.cpp) ---
    // Reads the remembered accounts without holding up the window (the secret store may first
    // ask its user to unlock it, and each read may take up to a minute) and fills the tabs
    // when they arrive; meanwhile the accounts page says they are loading. The window calls it once it is shown.
    // Nothing happens with the option off.
    void load_remembered_accounts();
    bool loading_remembered() const { return loading_remembered_; }
    // Runs the check of every tab that got remembered credentials at start, as if its button
    // were pressed; a check that cannot start for want of a field says so in the log. While
    // the accounts load, the checks wait for them.
    void check_remembered_accounts();
    // The option "Remember accounts on this computer": on writes everything to the secret store
    // (refused without one); off asks, then forgets.
    void _set_remembering(bool on);
    // Deletes every remembered entry and setting; the option turns off.
    void _forget_remembered();
    // Writes what changed since the last save (the edits' timer ends here).
    void _save_remembered();
    // The work pages' remembered choices as they stand.
    WorkChoices _work_choices() const;
    // The option and its line on the accounts page; null without a memory.
    QCheckBox* remember_check() const { return remember_check_; }
    QLabel* remember_line() const { return remember_line_; }
    HoverButton* forget_button() const { return forget_btn_; }
    AccountMemory* account_memory() const { return memory_.get(); }
    // Between an edit and its save, so that typing writes once.
    int remember_save_ms = 600;

    // --- work pages and the run (platforms, media, publish, activity) ---
    ~ZeduZorivuApp() override;

    // Reporting. _log runs on the UI thread only; _thread_log and _ui may be called from any
    // thread while the window exists. A worker that may outlive the window takes
    // thread_logger() or ui_handoff() instead: they keep working, as no-ops, once it is gone.
    void _thread_log(const std::string& message);
    // Several entries at once (one append, one scroll).
    void _log_lines(const QStringList& messages);
    LogCallback thread_logger() const;
    template <class F, class... Args>
    void _ui(F&& callback, Args&&... arguments) {
        handoff_->post(std::bind_front(std::forward<F>(callback), std::forward<Args>(arguments)...));
    }
    const std::shared_ptr<UiHandoff>& ui_handoff() const { return handoff_; }
    // A modal error dialog titled "Quintaro" (through show_error).
    void _gui_error(const QString& message);

    // The media queue and its captions.
    void _choose_folder();
    void _load_folder();
    void _on_media_select();
    void _stash_file_caption();
    // Fills the per-file captions from the .txt files beside the queued media.
    void _load_captions_from_text_files();
    PlatformTicks _selected_platforms() const;
    // The widgets and the account state as they stand, untrimmed.
    ValidationInput _validation_input() const;
    // Stashes the caption being edited, then checks and builds the run's input (AppError).
    ValidationResult _validate_and_build();

    // The posting run.
    void _start_posting();
    void _stop_posting();
    void _posting_finished(const RunOutcome& outcome);
    // START's flow ends before anything was sent: the buttons as before a run, `why` logged.
    void _end_before_sending(const QString& why = {});
    // "Retry what failed": a new run of exactly the pairs of the last run that are not done.
    void _retry_failed();
    // "Save report…": the last run's outcome as CSV or JSON, where the user chooses.
    void _save_report();
    // Reads the publishing history again for the activity page's view, away from the UI thread.
    void _refresh_history();
    // "Forget history…": asks, then deletes the history file.
    void _forget_history();
    HistoryView* history_view() const { return history_view_; }
    // A new folder or other ticks: the last run can no longer be retried.
    void _forget_last_run();
    // Starts the posting run (a session with its plan made) on the worker: the confirmed files,
    // settings and plan.
    // `retry`: a retry of last_run, whose outcome joins last_outcome when it ends.
    // `again`: the user's word to send uncertain pairs again (the history lets them go).
    void _launch_run(std::vector<MediaJob> jobs, const RunSettings& settings, RunPlan plan, bool retry = false,
                     bool again = false);
    bool _run_active() const { return run_active_; }

    // The work pages; each owns its widgets.
    PlatformsPage* platforms_page() const { return platforms_; }
    MediaPage* media_page() const { return media_; }
    PublishPage* publish_page() const { return publish_; }
    ActivityPage* activity_page() const { return activity_; }

    // media_files, per_media_captions and _caption_path.
    CaptionBook media_queue;
    // The run's stop flag; the worker holds its own reference to it.
    std::shared_ptr<StopEvent> stop_event = std::make_shared<StopEvent>();
    std::optional<std::thread::id> worker;   // the thread of the current or last run
    std::optional<RunOutcome> last_outcome;  // what the last finished run produced
    // What the last run was given, for its retry: its files, settings and the files' stamps when
    // it began. Empty once a new folder is loaded or the ticks change.
    struct RunInput {
        std::vector<MediaJob> jobs;
        RunSettings settings;
        std::map<std::string, FileStamp> stamps;
        bool retry = false;  // a retry of last_run: its outcome joins last_outcome
    };
    std::optional<RunInput> last_run;
    std::optional<RunInput> running_;  // the run under way's input, last_run once it ends

    // Seams that tests replace: the yes/no question, the question about refused files and the
    // error dialog (title, text), the folder picker (title; empty when cancelled), the live
    // publisher of a run and the header reader of the check before it.
    std::function<bool(const QString&, const QString&)> ask_yes_no = [this](const QString& title, const QString& text) {
        return ask_yes_no_dialog(root, title, text);
    };
    std::function<bool(const QString&, const QString&)> ask_skip_refused =
        [this](const QString& title, const QString& text) { return ask_skip_refused_dialog(root, title, text); };
    // The retry question (title, text, whether "Retry" and the resend of uncertain pairs are offered).
    std::function<RetryChoice(const QString&, const QString&, bool, bool)> ask_retry =
        [this](const QString& title, const QString& text, bool can_retry, bool can_resend) {
            return ask_retry_dialog(root, title, text, can_retry, can_resend);
        };
    // The question about pairs the publishing history knows (title, text).
    std::function<SeenAnswer(const QString&, const QString&)> ask_seen_before =
        [this](const QString& title, const QString& text) { return ask_seen_before_dialog(root, title, text); };
    // The publishing history every run reads and writes; empty: none (the program sets it from
    // the environment, tests to a scratch file).
    std::string history_file;
    // The notice that nothing of a run can be sent (title, text), with its one button.
    std::function<void(const QString&, const QString&)> show_nothing_to_send =
        [this](const QString& title, const QString& text) { show_nothing_to_send_dialog(root, title, text); };
    std::function<void(const QString&, const QString&)> show_error = [this](const QString& title, const QString& text) {
        show_error_dialog(root, title, text);
    };
    std::function<QString(const QString&)> pick_folder = [this](const QString& title) {
        return pick_folder_dialog(root, title);
    };
    // Where to save the report (title); empty when cancelled.
    std::function<QString(const QString&)> pick_report_path = [this](const QString& title) {
        return pick_report_path_dialog(root, title);
    };
    std::function<PublishOne(RunSettings, CallContext)> make_publisher = make_live_publisher;
    // Reads a file's header for the check before a run (tests stand in for it).
    std::function<MediaFacts(const std::string&)> probe = probe_media;
    // The services' addresses every check and run of this window uses (tests point them at fakes).
    Endpoints endpoints = endpoints_from_environment();
    // --- end of work pages and the run ---

signals:
    // The page on show was re-fitted after the window's size settled.
    void resize_settled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_body();
    void _build_sidebar(QWidget* shell);
    void _build_brand(QWidget* sidebar);
    NavEntry* _nav_item(QWidget* sidebar, const PageInfo& page);
    void _build_header(QWidget* column);
    void _build_page_area(QWidget* column);
    void _build_footer();
    void _build_page_contents();
    void _mark_navigation(const ThemeColours& pal);
    void _settle_resize();

    // After the pages: section cards in order and the watchers of the overview's figures.
    void _finish_work_pages();

    // The option's row under the notebook, the remembered work choices and the watchers of edits.
    void _build_memory_row();
    void _apply_work_choices(const WorkChoices& choices);
    void _remember_soon();
    void _show_memory_state();
    // "No secret store" in the log and on the page, once per session.
    void _tell_no_store();
    // Fills the tabs with what the load found, or says why nothing was loaded; then runs
    // what waited for the accounts.
    void _take_remembered(const SecretLoad& loaded);
    // While the remembered accounts load: logs `waiting` (once), keeps `then` to run once they
    // are in (START or a retry, pressed meanwhile: the newest press) and answers true.
    bool _wait_for_remembered(const QString& waiting, std::function<void()> then);

    // Frame `i` of the animated switch (0 to 14 interpolated, then the new theme by name).
    void _theme_frame(int i);

    std::map<QString, QPointer<QWidget>> pages_;              // page key -> content frame
    std::map<QString, QPointer<QScrollArea>> page_canvases_;  // page key -> scrolling canvas
    std::map<QString, QPointer<ScrollPage>> page_holders_;    // page key -> page (canvas and scrollbar)
    std::map<QString, QPointer<NavEntry>> nav_buttons_;       // page key -> navigation entry
    QPointer<QLabel> page_title_;
    QPointer<QLabel> page_hint_;
    QPointer<QWidget> _header_;
    QPointer<Button> theme_button_;
    QPointer<QWidget> footer_frame_;
    std::vector<QPointer<QLabel>> footer_labels_;
    ThemeName theme_target_ = ThemeName::Dark;  // the theme the running switch leads to
    std::optional<ThemeName> shown_class_;      // the theme the looks that go by class show
    QStackedLayout* page_stack_ = nullptr;
    QPointer<OverviewPage> overview_;
    PlatformsPage* platforms_ = nullptr;
    AccountsPage* accounts_page_ = nullptr;
    MediaPage* media_ = nullptr;
    PublishPage* publish_ = nullptr;
    ActivityPage* activity_ = nullptr;
    HistoryView* history_view_ = nullptr;
    // Queues calls on this window's event loop; workers keep it alive, the destructor detaches it.
    std::shared_ptr<UiHandoff> handoff_ =
        std::make_shared<UiHandoff>(this, [this](const QStringList& lines) { _log_lines(lines); });
    // Starts the checks and the run on workers; its end asks the checks still running to stop.
    WorkerLauncher launcher_{handoff_};
    QStringList early_log_;  // lines written before the activity log existed

    std::unique_ptr<AccountMemory> memory_;
    Restored restored_;  // what the start found remembered
    QPointer<QCheckBox> remember_check_;
    QPointer<QLabel> remember_line_;
    QPointer<HoverButton> forget_btn_;
    QTimer* remember_job_ = nullptr;  // the pending save after an edit
    QString memory_notice_;           // why nothing is remembered, when something went wrong
    bool told_no_store_ = false;
    bool loading_remembered_ = false;
    bool check_when_loaded_ = false;
    std::function<void()> run_when_loaded_;  // START or a retry pressed while the accounts loaded
    bool saving_remembered_ = false;
    bool quiet_tab_errors_ = false;  // start checks log what they would ask in a dialog
    bool run_active_ = false;
    // The window's side of every run session (ui/run_control.cpp).
    class SessionFront;
    SessionFront& _session_front();
    std::shared_ptr<SessionFront> session_front_;
};

}  // namespace quintaro
