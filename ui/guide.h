#pragma once
// The built-in user guide: a fixed plain text (how to install, how to prepare a run, how often
// each network can safely be posted to, what to do when something fails) shown read-only in a
// popup, and the optional fuller PDF guide beside the program, opened in the system's viewer.
//
// Usage (the window's "User Guide" buttons):
//     const QString pdf = guide_pdf_path();
//     open_pdf_guide(pdf, open_url);                      // when the file is there
//     show_guide_popup(root, pdf, {.open_url = open_url, .show_error = error_dialog});
// Every call makes a new popup; nothing keeps track of the ones already open.

#include <QString>
#include <QUrl>
#include <functional>

class QDialog;
class QWidget;

namespace quintaro {

// The whole guide: upper-case headings flush left, the body indented by three blanks.
QString _guide_text();

// What the popup may ask of its window.
struct GuideHooks {
    std::function<void(const QUrl&)> open_url;       // the system's viewer for a file address
    std::function<void(const QString&)> show_error;  // the window's error dialog
};

// Hands the PDF at `pdf_path` to `open_url` as a file address when the file exists. Returns
// whether it was there; a failure of the viewer is ignored, since the popup carries everything.
bool open_pdf_guide(const QString& pdf_path, const std::function<void(const QUrl&)>& open_url);

// The popup's title and the error its PDF button shows when the file is missing.
inline constexpr const char* GUIDE_TITLE = "User Guide — Step by Step";
inline constexpr const char* GUIDE_PDF_MISSING =
    "The PDF guide is not in the app folder. Everything it covers is in this window as well.";

// Opens a new non-modal popup over `parent` with the guide text and two buttons: "Open Full
// PDF Guide" (the PDF at `pdf_path`, or the error above when it is missing) and "Close". The
// popup deletes itself when closed.
QDialog* show_guide_popup(QWidget* parent, const QString& pdf_path, GuideHooks hooks);

}  // namespace quintaro
