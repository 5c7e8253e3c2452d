#pragma once
// The main window object: it builds the whole interface into the top-level widget it is
// given and owns the interface's state. The sidebar, header, page area and footer are built
// here (ui/app.cpp, ui/shell.cpp); each page's contents come from its own builder.
//
// Adding a page's contents: implement its builder (for example _build_media_page) in its own
// file. It fills pages["media"], a frame whose QVBoxLayout keeps its widgets at the top of
// the scrolling page, and registers every widget whose colours follow the theme:
//     QWidget* page = pages["media"];
//     auto* card = new QFrame(page);
//     page->layout()->addWidget(card);
//     section_cards.emplace_back(card);
//     _track({.frame = row, .label = caption});
// Builders run in the window's construction, after all six pages exist and before the
// first page is shown and the theme is applied.
//
// Usage (see app/main.cpp):
//     QWidget window;
//     auto* ui = new ZeduZorivuApp(&window);  // owned by the window
//     ui->_log("Quintaro ready.");

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "style/button.h"
#include "style/kit_colours.h"
#include "ui/nav_entry.h"
#include "ui/registry.h"
#include "ui/scroll_page.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;

namespace quintaro {

struct PageInfo;

class ZeduZorivuApp : public QObject, public WidgetRegistry {
    Q_OBJECT

public:
    // Builds the interface into `root`, which becomes this object's parent.
    explicit ZeduZorivuApp(QWidget* root);

    // Shows page `key` and marks its navigation entry; a key that is not a page is ignored.
    void show_page(const QString& key);
    // Lightens or restores the entry of `key` under the pointer; not the page on show.
    void _nav_hover(const QString& key, bool entering);
    // Makes one scrollable page in `parent` and returns its content frame.
    QWidget* _make_page(QWidget* parent, const QString& key, const Palette& pal);
    // Brings the page's layout up to date and applies the scroll-back rule.
    void _refit_page(const QString& key);

    // Writes one line to the activity log (the activity page shows it).
    void _log(const QString& message);
    // Refreshes the overview's figures.
    void _refresh_stats();
    // Opens the built-in user guide.
    void _open_guide();
    // Starts the animated switch between the dark and the light theme.
    void _toggle_theme();
    // Recolours every registered widget for the theme `theme` ("dark" or "light").
    void _apply_theme_snapshot(const std::string& theme);

    QWidget* root;
    std::string theme_name = "dark";
    QString current_page = QStringLiteral("overview");
    std::map<QString, QPointer<QWidget>> pages;             // page key -> content frame
    std::map<QString, QPointer<QScrollArea>> page_canvases;  // page key -> scrolling canvas
    std::map<QString, QPointer<ScrollPage>> page_holders;    // page key -> page (canvas and scrollbar)
    std::map<QString, QPointer<NavEntry>> nav_buttons;       // page key -> navigation entry
    QPointer<QLabel> page_title;
    QPointer<QLabel> page_hint;
    // Pending while a burst of size changes settles; one re-fit follows the last change.
    QTimer* _resize_settle_job;
    int resize_settle_ms = 120;
    QPointer<QWidget> _header;
    QPointer<Button> theme_button;
    QPointer<QWidget> footer_frame;
    std::vector<QPointer<QLabel>> footer_labels;
    bool _theme_anim_running = false;

    // Opens an address in the web browser; tests replace it.
    std::function<void(const QUrl&)> open_url;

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
    void _mark_navigation(const Palette& pal);
    void _settle_resize();

    // Page builders, in the order they run.
    void _build_overview_page();
    void _build_platforms_page();
    void _build_media_page();
    void _build_publish_page();
    void _build_activity_page();

public:
    // --- accounts page and connection flows ---
    void _build_accounts_page();
    // --- end of accounts page and connection flows ---

private:

    QStackedLayout* page_stack_ = nullptr;
};

}  // namespace quintaro
