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

#include "engine/scrub.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/pack.h"
#include "ui/radio_choice.h"
#include "ui/settings.h"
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
const QString NO_STORE = QStringLiteral("No secret store available (no desktop session, or the store is locked or "
                                        "refused): accounts are kept in memory only.");

QCheckBox* option_check(QWidget* parent) {
    auto* check = new QCheckBox(OPTION_TEXT, parent);
    check->setFont(to_qfont(ui::F_SMALL));
    check->setBackgroundRole(QPalette::Window);  // buttons fill with Button otherwise
    fill_background(check, ui::CARD);
    set_text_colour(check, ui::TEXT_MAIN);
    QPalette pal = check->palette();
    pal.setColor(QPalette::Base, to_qcolor(theme_palette("dark").at("select")));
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
    if (platforms_->content_mode) connect(platforms_->content_mode, &RadioChoice::changed, this, &ZeduZorivuApp::_remember_soon);
    for (QLineEdit* entry : {media_->delay_var.data(), media_->folder_var.data()}) {
        if (entry) connect(entry, &QLineEdit::textChanged, this, &ZeduZorivuApp::_remember_soon);
    }

    if (memory_->enabled() && !restored_.store_answered) _tell_no_store();
    _show_memory_state();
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
    quiet_tab_errors_ = true;
    for (const QString& title : restored_.tabs_to_check) {
        if (AccountTab* tab = accounts_page_->tab(title)) tab->check_remembered();
    }
    quiet_tab_errors_ = false;
}

void ZeduZorivuApp::tab_error(const QString& message) {
    if (quiet_tab_errors_) _log(to_qstring(scrub_secrets(to_std(message))));
    else _gui_error(message);
}

void ZeduZorivuApp::_set_remembering(bool on) {
    if (!memory_ || on == memory_->enabled()) return;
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
    if (!memory_) return;
    if (remember_job_) remember_job_->stop();
    if (memory_->forget()) _log(QStringLiteral("Remembered accounts forgotten: nothing is kept on this computer."));
    else _tell_no_store();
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
    _show_memory_state();
}

void ZeduZorivuApp::_show_memory_state() {
    if (!remember_line_) return;
    if (memory_->active()) remember_line_->setText(REMEMBERED);
    else remember_line_->setText(told_no_store_ ? NO_STORE : MEMORY_ONLY);
}

}  // namespace quintaro
