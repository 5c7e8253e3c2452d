// The window's side of the media queue and the run's input: it reads its widgets into plain
// values and lets the engine decide (engine/media.h, publishing/validation.h).

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "engine/text.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/radio_choice.h"
#include "ui/work_pages.h"

namespace quintaro {

void ZeduZorivuApp::_choose_folder() {
    const QString chosen = pick_folder(QStringLiteral("Choose media folder"));
    if (chosen.isEmpty() || !media_->folder_var) return;
    media_->folder_var->setText(QDir::toNativeSeparators(chosen));
    _load_folder();
}

void ZeduZorivuApp::_load_folder() {
    _forget_last_run();
    const std::string folder = trim(media_->folder_var ? to_std(media_->folder_var->text()) : std::string());
    media_queue.clear();
    if (media_->media_list) media_->media_list->clear();

    const std::optional<std::vector<std::string>> listed = list_media_folder(folder);
    if (!listed) {
        if (media_->file_count) media_->file_count->setText(QStringLiteral("No folder selected"));
        _refresh_stats();  // the queue was emptied: the figures must not show the old count
        return;
    }
    if (media_->media_list) {
        for (const std::string& path : *listed) media_->media_list->addItem(to_qstring(file_name_of(path)));
    }
    const std::size_t count = listed->size();
    media_queue.set_files(*listed);
    if (media_->file_count) media_->file_count->setText(to_qstring(file_count_label(count)));
    if (media_->file_caption) media_->file_caption->clear();
    _log(to_qstring(folder_load_message(folder, count)));
    _refresh_stats();
}

void ZeduZorivuApp::_on_media_select() {
    if (!media_->media_list || !media_->file_caption) return;
    std::optional<std::size_t> row;
    const QList<QListWidgetItem*> selected = media_->media_list->selectedItems();
    if (!selected.isEmpty()) row = static_cast<std::size_t>(media_->media_list->row(selected.front()));
    if (const std::optional<std::string> text = media_queue.select(row, to_std(media_->file_caption->toPlainText()))) {
        media_->file_caption->setPlainText(to_qstring(*text));
    }
}

void ZeduZorivuApp::_stash_file_caption() {
    if (!media_->file_caption) return;  // the window is closing
    media_queue.stash(to_std(media_->file_caption->toPlainText()));
}

void ZeduZorivuApp::_load_captions_from_text_files() {
    const std::size_t queued = media_queue.files().size();
    if (queued == 0) {
        _log(QStringLiteral("Load a media folder first: its .txt files hold the captions."));
        return;
    }
    _stash_file_caption();  // what is being typed counts as typed before the files replace it
    const std::size_t found = media_queue.load_captions_beside();
    if (found == 0) {
        _log(QStringLiteral("No captions found: none of the %1 has a .txt file of the same name beside it.")
                 .arg(to_qstring(count_of(queued, "file", "files"))));
        return;
    }
    if (media_->caption_mode) media_->caption_mode->set_value(QStringLiteral("perfile"));
    if (media_->file_caption && media_queue.current()) {
        const auto& captions = media_queue.captions();
        const auto shown = captions.find(*media_queue.current());
        media_->file_caption->setPlainText(shown == captions.end() ? QString() : to_qstring(shown->second));
    }
    _log(QStringLiteral("Loaded captions for %1 of %2 from the .txt files beside them.")
             .arg(found)
             .arg(to_qstring(count_of(queued, "file", "files"))));
}

PlatformTicks ZeduZorivuApp::_selected_platforms() const {
    return platforms_ ? platforms_->selected() : PlatformTicks{};
}

ValidationInput ZeduZorivuApp::_validation_input() const {
    ValidationInput in;
    in.platforms = _selected_platforms();
    in.content_mode = platforms_ ? platforms_->mode() : ContentMode::Post;
    in.caption_mode = media_->caption_mode
                          ? caption_mode_from(media_->caption_mode->value_std()).value_or(CaptionMode::Single)
                          : CaptionMode::Single;
    in.media_files = media_queue.files();
    in.common_caption = media_->common_caption ? to_std(media_->common_caption->toPlainText()) : std::string();
    in.per_media_captions = media_queue.captions();

    in.take_accounts(accounts);
    in.delay_text = media_->delay_var ? to_std(media_->delay_var->text()) : std::string();
    in.dry_run = publish_->dry_run_ticked();
    in.networks_at_once = publish_->networks_at_once_value();
    return in;
}

// The caption note, when there is one, goes to the log from inside the checks, so it stays
// there even when a later check fails.
ValidationResult ZeduZorivuApp::_validate_and_build() {
    _stash_file_caption();
    return validate_and_build(_validation_input(), [this](const std::string& line) { _log(to_qstring(line)); });
}

}  // namespace quintaro
