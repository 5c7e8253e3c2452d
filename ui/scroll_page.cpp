#include "ui/scroll_page.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>

#include "style/colouring.h"
#include "ui/styles.h"

namespace quintaro {

namespace {

constexpr int UNITS_PER_VIEW = 10;  // one unit is a tenth of the visible height
constexpr int BAR_TOP_BOTTOM = 6;
constexpr int BAR_RIGHT = 4;
constexpr int CONTENT_SIDES = 22;
constexpr int CONTENT_TOP = 2;
constexpr int CONTENT_BOTTOM = 16;

}  // namespace

bool should_scroll_back(int offset, int content_height, int visible_height) {
    const int content = std::max(1, content_height);
    return offset > 0 && offset > std::max(0, content - visible_height);
}

int wheel_units(int vertical_delta) {
    if (vertical_delta < 0) return 1;
    if (vertical_delta > 0) return -1;
    return 0;
}

ScrollPage::ScrollPage(QWidget* parent, const ThemeColours& pal)
    : QWidget(parent), canvas_(new QScrollArea(this)), content_(new QWidget), bar_(new QScrollBar(Qt::Vertical, this)) {
    // The page, its view and its content show the page behind the cards, from the window's
    // palette (ui/styles.h), so that a theme snapshot recolours them with it.
    show_page_background(this);

    canvas_->setFrameShape(QFrame::NoFrame);
    canvas_->setFocusPolicy(Qt::NoFocus);
    canvas_->setWidgetResizable(true);
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    show_page_background(canvas_);
    show_page_background(canvas_->viewport());
    show_page_background(content_);
    auto* column = new QVBoxLayout(content_);
    // The page content lines up with the page title above it.
    column->setContentsMargins(CONTENT_SIDES, CONTENT_TOP, CONTENT_SIDES, CONTENT_BOTTOM);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    canvas_->setWidget(content_);

    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setPalette(scrollbar_palette(pal, false));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(canvas_, 1);
    auto* bar_column = new QVBoxLayout;
    bar_column->setContentsMargins(0, BAR_TOP_BOTTOM, BAR_RIGHT, BAR_TOP_BOTTOM);
    bar_column->addWidget(bar_);
    row->addLayout(bar_column);

    QScrollBar* inner = canvas_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this](int, int maximum) { range_changed(maximum); });
    connect(inner, &QScrollBar::valueChanged, this, [this] { sync_scrollbar(); });
    connect(bar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // Wheel turns over the content or its children travel up to the view.
    canvas_->viewport()->installEventFilter(this);
    bar_->installEventFilter(this);
    sync_scrollbar();
}

int ScrollPage::offset() const { return canvas_->verticalScrollBar()->value(); }

void ScrollPage::scroll_units(int units) {
    const int unit = std::max(1, canvas_->viewport()->height() / UNITS_PER_VIEW);
    QScrollBar* inner = canvas_->verticalScrollBar();
    inner->setValue(inner->value() + units * unit);
}

void ScrollPage::refit() {
    if (QLayout* layout = content_->layout()) layout->activate();
    QScrollBar* inner = canvas_->verticalScrollBar();
    const int visible = canvas_->viewport()->height();
    if (should_scroll_back(inner->value(), inner->maximum() + visible, visible)) inner->setValue(0);
    sync_scrollbar();
}

// Called while the view still holds its old position: Qt would clamp it to the new end
// right after, and the page goes to the top instead.
void ScrollPage::range_changed(int maximum) {
    QScrollBar* inner = canvas_->verticalScrollBar();
    const int visible = canvas_->viewport()->height();
    if (should_scroll_back(inner->value(), maximum + visible, visible)) inner->setValue(0);
    sync_scrollbar();
}

void ScrollPage::sync_scrollbar() {
    const QScrollBar* inner = canvas_->verticalScrollBar();
    const QSignalBlocker quiet(bar_);
    bar_->setRange(inner->minimum(), inner->maximum());
    bar_->setPageStep(std::max(1, canvas_->viewport()->height()));
    bar_->setValue(inner->value());
}

bool ScrollPage::wheel_over_background(QObject* watched, const QPoint& global_position) const {
    if (watched == bar_) return true;
    QWidget* view = canvas_->viewport();
    QWidget* under = view->childAt(view->mapFromGlobal(global_position));
    return under == nullptr || under == content_;
}

bool ScrollPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel_over_background(watched, wheel->globalPosition().toPoint())) {
        scroll_units(wheel_units(wheel->angleDelta().y()));
    }
    return true;  // the view's own wheel scrolling never runs
}

}  // namespace quintaro
