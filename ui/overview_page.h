#pragma once
// The overview page: the hero band, four number tiles (networks ticked, accounts connected,
// files queued, dry run or live), the clickable steps of a run and the two action buttons.
// The window refreshes the tiles (_refresh_stats) and the publish page's summary of what
// START would do (_refresh_run_summary) from the plain values below, so both can be worked
// out and tested without widgets.
//
// Usage (the window, once its six page frames exist):
//   overview_ = new OverviewPage(pages["overview"], *this,
//                                {.show_page = [this](const QString& key) { show_page(key); },
//                                 .open_guide = [this] { _open_guide(); }});
//   overview_->show_figures(figures);

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "memory/account_state.h"
#include "publishing/run_settings.h"
#include "style/accessible.h"
#include "ui/registry.h"

namespace quintaro {

class Button;
class FocusOverlay;
class GradientButton;

// What the tiles and the run summary are made of, read from the widgets as they stand.
struct RunOutline {
    PlatformTicks platforms;
    ContentMode content_mode = ContentMode::Post;
    std::size_t files = 0;
    std::string delay_text;  // the delay field, untouched
    bool dry_run = true;
    int connected = 0;  // accounts connected (connected_accounts)
};

// The accounts whose connection check has succeeded: Meta, YouTube, LinkedIn, X, Pinterest,
// Reddit, Telegram and Mastodon, one each (0 to 8). Instagram rides on the Meta Page and the
// staging host is no network, so neither counts.
int connected_accounts(const AccountState& accounts);

// The summary lines of what START would do, in order; the label shows them joined by line
// feeds.
std::vector<std::string> run_summary_lines(const RunOutline& outline);

// One step of "How a run works": the step's number in a blue box and, beside it, the title over
// its line. A press of the first mouse button anywhere on it, or Enter or Space while it has
// keyboard focus (it takes focus by Tab), shows the step's page. Assistive technology sees a
// button named by the title. Its focus mark takes the title's colour, whatever the theme.
class RunStepRow : public QFrame, public Pressable {
    Q_OBJECT

public:
    RunStepRow(QWidget* parent, int number, const QString& title, const QString& line, std::function<void()> on_press);

    QLabel* number_label() const { return number_; }
    QLabel* title_label() const { return title_; }
    QLabel* line_label() const { return line_; }

    QString accessible_text() const override { return title_text_; }
    void press() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_text_;
    QLabel* number_;
    QLabel* title_;
    QLabel* line_;
    FocusOverlay* focus_mark_ = nullptr;
    std::function<void()> on_press_;
};

struct OverviewCommands {
    std::function<void(const QString& page_key)> show_page;
    std::function<void()> open_guide;
};

class OverviewPage : public QObject {
    Q_OBJECT

public:
    // Builds the overview into `page` in the dark colours and registers its themed widgets.
    OverviewPage(QWidget* page, WidgetRegistry& registry, OverviewCommands commands);

    // Writes the four tile values: the two counts, the files, and "Dry run" or "LIVE".
    void show_figures(const RunOutline& outline);

    // Tile key ("platforms", "connected", "files", "mode") -> the tile's big value.
    std::map<std::string, QPointer<QLabel>> stat_values;
    // The steps of a run, top to bottom.
    std::vector<QPointer<RunStepRow>> step_rows;
    QPointer<GradientButton> start_here;
    QPointer<QWidget> start_halo;  // the glow around it, tinted from the window background
    QPointer<Button> guide_button;

private:
    void build_hero(QWidget* page);
    void build_tiles(QWidget* page);
    void build_steps(QWidget* page);
    void build_actions(QWidget* page);

    WidgetRegistry& registry_;
    OverviewCommands commands_;
};

}  // namespace quintaro
