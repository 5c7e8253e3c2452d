// Remembered accounts in the window: the option's row on the accounts page, the checks of the
// remembered accounts at start, and the save that follows edits.

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

#include "engine/scrub.h"
#include "memory/keychain_store.h"
#include "memory/settings.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/radio_choice.h"
#include "ui/themes.h"
#include "ui/work_pages.h"
#include "ui/work_widgets.h"

namespace quintaro {

namespace {

const QString OPTION_TEXT = QStringLiteral("Remember accounts on this computer");
const QString FORGET_TEXT = QStringLiteral("Forget remembered accounts");
const QString MEMORY_ONLY = QStringLiteral("Accounts are kept in memory only and are gone when the window closes.");
const QString REMEMBERED =
    QStringLiteral("Accounts are remembered in the desktop's secret store; the choices in the settings.");
const QString NO_STORE = QStringLiteral(
    "No secret store available (no desktop session, or the store is locked or "
    "refused): accounts are kept in memory only.");
const QString LOADING = QStringLiteral("Loading remembered accounts\u2026");
const QString LOCKED = QStringLiteral("The keyring is locked; accounts were not loaded");
// QtKeychain files every entry under the attribute "server" set to the service name.
const QString ENTRIES_STAY =
    QStringLiteral(
        "The settings are cleared and the option is off, but the keyring could not be reached: the "
        "remembered accounts stay in it. To delete them, run: secret-tool clear server ") +
    SECRET_SERVICE_NAME;

QCheckBox* option_check(QWidget* parent) {
    auto* check = new QCheckBox(OPTION_TEXT, parent);
    check->setFont(to_qfont(ui::F_SMALL));
    check->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
    fill_background(check, ui::CARD);
    set_text_colour(check, ui::TEXT_MAIN);
    QPalette pal = check->palette();
    pal.setColor(QPalette::Base, to_qcolor(theme_palette(ThemeName::Dark).select));
    check->setPalette(pal);
    return check;
}

}  // namespace

void ZeduZorivuApp::_build_memory_row() {
    // Under the notebook: the option and the button on one line, what is kept on the next.
    QWidget* card = accounts_page_->card();
    auto* block = work::frame(card);
    _track({.frame = block});
    QVBoxLayout* lines = work::column(block, {0, 6, 0, 0});
    auto* row = work::frame(block);
    _track({.frame = row});
    QHBoxLayout* line = work::row(row);
    remember_check_ = option_check(row);
    remember_check_->setChecked(memory_->enabled());
    _track({.check = remember_check_});
    line->addWidget(remember_check_, 0, Qt::AlignVCenter);
    line->addSpacing(16);
    forget_btn_ = _navy_btn(row, FORGET_TEXT, [this] { _forget_remembered(); });
    line->addStretch(1);
    lines->addWidget(row);
    remember_line_ = work::label(block, QString(), ui::F_SMALL, ui::TEXT_MUTED);
    remember_line_->setWordWrap(true);
    _track({.label = remember_line_});
    lines->addSpacing(4);
    lines->addWidget(remember_line_);
    static_cast<QBoxLayout*>(card->layout())->addWidget(block);
    connect(remember_check_, &QCheckBox::toggled, this, [this](bool on) { _set_remembering(on); });

    remember_job_ = new QTimer(this);
    remember_job_->setSingleShot(true);
    connect(remember_job_, &QTimer::timeout, this, &ZeduZorivuApp::_save_remembered);
    // A window that closes before the timer ends still saves the last edit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (remember_job_->isActive()) _save_remembered();
    });

    if (restored_.choices) _apply_work_choices(*restored_.choices);

    // Every edit of a tab or of a remembered choice leads to one save shortly after.
    for (QLineEdit* entry : accounts_page_->notebook()->findChildren<QLineEdit*>()) {
        connect(entry, &QLineEdit::textChanged, this, &ZeduZorivuApp::_remember_soon);
    }
    for (QComboBox* list : accounts_page_->notebook()->findChildren<QComboBox*>()) {
        connect(list, &QComboBox::currentTextChanged, this, &ZeduZorivuApp::_remember_soon);
    }
    for (const QPointer<QCheckBox>& tick : platforms_->use_platforms) {
        if (tick) connect(tick, &QCheckBox::toggled, this, &ZeduZorivuApp::_remember_soon);
    }
    if (platforms_->content_mode)
        connect(platforms_->content_mode, &RadioChoice::changed, this, &ZeduZorivuApp::_remember_soon);
    for (QLineEdit* entry : {media_->delay_var.data(), media_->folder_var.data()}) {
        if (entry) connect(entry, &QLineEdit::textChanged, this, &ZeduZorivuApp::_remember_soon);
    }

    _show_memory_state();
}

void ZeduZorivuApp::load_remembered_accounts() {
    if (!memory_ || !memory_->enabled() || loading_remembered_) return;
    loading_remembered_ = true;
    // Until the accounts are in, the store belongs to the load.
    if (remember_check_) remember_check_->setEnabled(false);
    if (forget_btn_) forget_btn_->set_state("disabled");
    _show_memory_state();
    memory_->store()->load_later(AccountMemory::secret_keys(),
                                 [self = QPointer<ZeduZorivuApp>(this)](const SecretLoad& loaded) {
                                     if (self) self->_take_remembered(loaded);
                                 });
}

void ZeduZorivuApp::_take_remembered(const SecretLoad& loaded) {
    loading_remembered_ = false;
    std::optional<WorkChoices> choices = std::move(restored_.choices);
    restored_ = memory_->take_secrets(loaded, accounts);
    restored_.choices = std::move(choices);
    if (accounts_page_) {
        for (int i = 0; i < accounts_page_->notebook()->count(); ++i) {
            if (auto* tab = qobject_cast<AccountTab*>(accounts_page_->notebook()->widget(i))) tab->show_fields();
        }
    }
    if (remember_check_) remember_check_->setEnabled(true);
    if (forget_btn_) forget_btn_->set_state("normal");
    if (restored_.store_locked) {
        _log(LOCKED);
        memory_notice_ = LOCKED;
    } else if (!restored_.store_answered) {
        _tell_no_store();
    }
    _show_memory_state();
    _remember_soon();  // what was typed while the accounts loaded

    if (check_when_loaded_) {
        check_when_loaded_ = false;
        check_remembered_accounts();
    }
    if (run_when_loaded_) {
        const std::function<void()> then = std::exchange(run_when_loaded_, nullptr);
        if (restored_.store_answered) then();
        else _log(QStringLiteral("Nothing was started: the remembered accounts were not loaded."));
    }
}

bool ZeduZorivuApp::_wait_for_remembered(const QString& waiting, std::function<void()> then) {
    if (!loading_remembered_) return false;
    if (!run_when_loaded_) _log(waiting);
    run_when_loaded_ = std::move(then);
    return true;
}

void ZeduZorivuApp::_apply_work_choices(const WorkChoices& choices) {
    for (std::size_t i = 0; i < platforms_->use_platforms.size(); ++i) {
        if (platforms_->use_platforms[i]) platforms_->use_platforms[i]->setChecked(choices.ticks[i]);
    }
    if (platforms_->content_mode && !choices.mode.isEmpty()) platforms_->content_mode->set_value(choices.mode);
    if (media_->delay_var && !choices.delay.isEmpty()) media_->delay_var->setText(choices.delay);
    if (media_->folder_var && !choices.folder.isEmpty()) {
        media_->folder_var->setText(choices.folder);
        if (QDir(choices.folder).exists()) _load_folder();
    }
}

WorkChoices ZeduZorivuApp::_work_choices() const {
    WorkChoices choices;
    for (std::size_t i = 0; i < platforms_->use_platforms.size(); ++i) {
        choices.ticks[i] = platforms_->use_platforms[i] && platforms_->use_platforms[i]->isChecked();
    }
    if (platforms_->content_mode) choices.mode = platforms_->content_mode->value();
    if (media_->delay_var) choices.delay = media_->delay_var->text();
    if (media_->folder_var) choices.folder = media_->folder_var->text();
    return choices;
}

void ZeduZorivuApp::check_remembered_accounts() {
    if (!memory_ || !accounts_page_) return;
    if (loading_remembered_) {
        check_when_loaded_ = true;
        return;
    }
    quiet_tab_errors_ = true;
    for (const Service service : restored_.services_to_check) {
        if (AccountTab* tab = accounts_page_->tab(service)) tab->check_remembered();
    }
    quiet_tab_errors_ = false;
}

void ZeduZorivuApp::tab_error(const QString& message) {
    if (quiet_tab_errors_) _log(to_qstring(scrub_secrets(to_std(message))));
    else _gui_error(message);
}

void ZeduZorivuApp::_set_remembering(bool on) {
    if (!memory_ || on == memory_->enabled()) return;
    if (loading_remembered_) {  // the store belongs to the loader until the accounts are in
        const QSignalBlocker quiet(remember_check_.data());
        remember_check_->setChecked(!on);
        return;
    }
    if (on) {
        if (!memory_->turn_on(accounts, _work_choices())) {
            const QSignalBlocker quiet(remember_check_.data());
            remember_check_->setChecked(false);
            _tell_no_store();
        } else {
            _log(QStringLiteral("Accounts are now remembered on this computer."));
        }
    } else if (ask_yes_no(APP_NAME, QStringLiteral("Stop remembering the accounts? The remembered accounts are "
                                                   "deleted from this computer; the tabs keep what they hold "
                                                   "until the window closes."))) {
        _forget_remembered();
        return;
    } else {
        const QSignalBlocker quiet(remember_check_.data());
        remember_check_->setChecked(true);
    }
    _show_memory_state();
}

void ZeduZorivuApp::_forget_remembered() {
    if (!memory_ || loading_remembered_) return;
    if (remember_job_) remember_job_->stop();
    if (memory_->forget()) {
        _log(QStringLiteral("Remembered accounts forgotten: nothing is kept on this computer."));
        memory_notice_.clear();
    } else {
        _log(ENTRIES_STAY);
        memory_notice_ = ENTRIES_STAY;
    }
    if (remember_check_) {
        const QSignalBlocker quiet(remember_check_.data());
        remember_check_->setChecked(false);
    }
    _show_memory_state();
}

void ZeduZorivuApp::_remember_soon() {
    if (memory_ && memory_->active() && remember_job_) remember_job_->start(remember_save_ms);
}

void ZeduZorivuApp::_save_remembered() {
    if (!memory_ || !memory_->active()) return;
    if (remember_job_) remember_job_->stop();
    // The store answers through the event loop, which may end another edit's wait meanwhile:
    // that edit is saved by the next round instead of inside this one.
    if (saving_remembered_) {
        _remember_soon();
        return;
    }
    saving_remembered_ = true;
    memory_->save(accounts, _work_choices());
    saving_remembered_ = false;
    if (!memory_->active()) _tell_no_store();
}

void ZeduZorivuApp::_tell_no_store() {
    if (!told_no_store_) _log(NO_STORE);
    told_no_store_ = true;
    memory_notice_ = NO_STORE;
    _show_memory_state();
}

void ZeduZorivuApp::_show_memory_state() {
    if (!remember_line_) return;
    if (loading_remembered_) remember_line_->setText(LOADING);
    else if (memory_->active()) remember_line_->setText(REMEMBERED);
    else remember_line_->setText(memory_notice_.isEmpty() ? MEMORY_ONLY : memory_notice_);
}

}  // namespace quintaro
