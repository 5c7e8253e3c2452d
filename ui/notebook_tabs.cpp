#include "ui/notebook_tabs.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <algorithm>
#include <numeric>

#include "style/fonts.h"
#include "ui/flat_style.h"

namespace quintaro {

namespace {

// The first tab of each row when tabs of these widths are put left to right in rows no wider
// than `available`: as few rows as filling each row in turn needs, then as even as they can be
// at that count (nine tabs in two rows are five and four, not eight and one).
std::vector<std::size_t> row_starts(const std::vector<int>& widths, int available) {
    const auto fill = [&widths](int limit) {
        std::vector<std::size_t> starts{0};
        int x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (x > 0 && x + widths[i] > limit) {
                starts.push_back(i);
                x = 0;
            }
            x += widths[i];
        }
        return starts;
    };
    const std::size_t rows = fill(available).size();
    if (rows <= 1) return fill(available);
    // The narrowest limit that needs no more rows; more room never needs more rows.
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    int low = std::max(*std::max_element(widths.begin(), widths.end()), total / static_cast<int>(rows));
    int high = std::max(low, available);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (fill(middle).size() <= rows) high = middle;
        else low = middle + 1;
    }
    return fill(high);
}

QStyleOptionTab tab_option(const QWidget* tab, const QString& text) {
    QStyleOptionTab option;
    option.initFrom(tab);
    option.text = text;
    option.shape = QTabBar::RoundedNorth;
    option.position = QStyleOptionTab::Middle;
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    return option;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NotebookTab

NotebookTab::NotebookTab(NotebookTabs* strip, int index, const QString& text)
    : QWidget(strip), strip_(strip), index_(index), text_(text) {
    install_accessibility();
    setFont(to_qfont(NOTEBOOK_TAB_FONT));
    setFocusPolicy(Qt::NoFocus);  // the strip gives Tab focus to the current tab alone
}

bool NotebookTab::current() const { return strip_->notebook() && strip_->notebook()->currentIndex() == index_; }

QSize NotebookTab::sizeHint() const {
    const QStyleOptionTab option = tab_option(this, text_);
    const QSize contents(
        option.fontMetrics.horizontalAdvance(text_) + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this),
        option.fontMetrics.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

void NotebookTab::press() { strip_->choose(index_); }

void NotebookTab::accessible_state(QAccessible::State& state) const {
    state.selectable = true;
    state.selected = current();
}

void NotebookTab::paintEvent(QPaintEvent*) {
    QStyleOptionTab option = tab_option(this, text_);
    if (strip_->notebook()) option.palette = strip_->notebook()->palette();
    if (current()) option.state |= QStyle::State_Selected;
    else if (hover_) option.state |= QStyle::State_MouseOver;
    if (hasFocus()) option.state |= QStyle::State_HasFocus;
    QPainter painter(this);
    style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
    style()->drawControl(QStyle::CE_TabBarTabLabel, &option, &painter, this);
    if (!hasFocus()) return;
    // The keyboard's mark: a dotted ring inside the plate, in the colour of the title.
    QPen pen(option.palette.color(current() ? QPalette::HighlightedText : QPalette::ButtonText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(2, NOTEBOOK_TAB_GAP + 2, -3, -3));
}

void NotebookTab::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void NotebookTab::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void NotebookTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    press();
}

void NotebookTab::keyPressEvent(QKeyEvent* event) {
    if (strip_->handle_key(index_, event)) return event->accept();
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// NotebookTabs

NotebookTabs::NotebookTabs(QTabWidget* notebook, QWidget* parent) : QWidget(parent), notebook_(notebook) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(notebook->accessibleName());
    notebook->tabBar()->hide();
    // The hidden bar stands in for the notebook in the focus chain, where Tab would stop at it
    // and go nowhere; the notebook itself takes no focus either.
    notebook->setFocusProxy(nullptr);
    notebook->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < notebook->count(); ++i) tabs_.push_back(new NotebookTab(this, i, notebook->tabText(i)));
    connect(notebook, &QTabWidget::currentChanged, this, [this] { follow_current(); });
    notebook->installEventFilter(this);
    follow_current();
    place();
}

std::vector<QRect> NotebookTabs::layout_for(int width) const {
    std::vector<int> widths;
    int height = 0;
    for (const NotebookTab* tab : tabs_) {
        const QSize size = tab->sizeHint();
        widths.push_back(size.width());
        height = std::max(height, size.height());
    }
    std::vector<QRect> rects;
    if (tabs_.empty()) return rects;
    const std::vector<std::size_t> starts = row_starts(widths, std::max(1, width));
    for (std::size_t row = 0; row < starts.size(); ++row) {
        const std::size_t end = row + 1 < starts.size() ? starts[row + 1] : tabs_.size();
        int x = 0;
        for (std::size_t i = starts[row]; i < end; ++i) {
            rects.emplace_back(x, static_cast<int>(row) * height, widths[i], height);
            x += widths[i];
        }
    }
    return rects;
}

int NotebookTabs::rows() const {
    const std::vector<QRect> rects = layout_for(width());
    return rects.empty() ? 0 : rects.back().bottom() / rects.back().height() + 1;
}

int NotebookTabs::heightForWidth(int width) const {
    const std::vector<QRect> rects = layout_for(width);
    return rects.empty() ? 0 : rects.back().bottom() + 1;
}

QSize NotebookTabs::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const NotebookTab* tab : tabs_) {
        width += tab->sizeHint().width();
        height = std::max(height, tab->sizeHint().height());
    }
    return {width, height};
}

QSize NotebookTabs::minimumSizeHint() const {
    QSize widest(0, 0);
    for (const NotebookTab* tab : tabs_) widest = widest.expandedTo(tab->sizeHint());
    return widest;
}

void NotebookTabs::place() {
    const std::vector<QRect> rects = layout_for(width());
    for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setGeometry(rects[i]);
}

void NotebookTabs::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

void NotebookTabs::choose(int index) {
    if (notebook_ && index >= 0 && index < count()) notebook_->setCurrentIndex(index);
}

// Only the current tab is a Tab stop; the keyboard focus follows a change of tab made from
// the strip itself.
void NotebookTabs::follow_current() {
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = focus != nullptr && focus->parentWidget() == this;
    const int current = notebook_ ? notebook_->currentIndex() : -1;
    for (int i = 0; i < count(); ++i) {
        tab(i)->setFocusPolicy(i == current ? Qt::TabFocus : Qt::NoFocus);
        tab(i)->update();
        // Assistive technology hears which tab stopped and which started being the chosen one.
        if ((i == current || i == shown_) && current != shown_) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent announcement(tab(i), changed);
            QAccessible::updateAccessibility(&announcement);
        }
    }
    shown_ = current;
    if (focused && current >= 0) tab(current)->setFocus(Qt::TabFocusReason);
}

bool NotebookTabs::handle_key(int from, const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int last = count() - 1;
    int to = -1;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Left: to = std::max(0, from - 1); break;
            case Qt::Key_Right: to = std::min(last, from + 1); break;
            case Qt::Key_Home: to = 0; break;
            case Qt::Key_End: to = last; break;
            default: break;
        }
    } else if (modifiers & Qt::ControlModifier) {
        // As on the notebook: round from the last tab to the first and back.
        const int key = event->key();
        const bool back =
            key == Qt::Key_Backtab || key == Qt::Key_PageUp || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier));
        const bool forward = !back && (key == Qt::Key_Tab || key == Qt::Key_PageDown);
        if (back) to = (from + last) % (last + 1);
        if (forward) to = (from + 1) % (last + 1);
    }
    if (to < 0) return false;
    choose(to);
    return true;
}

bool NotebookTabs::eventFilter(QObject* watched, QEvent* event) {
    // A theme snapshot recolours the notebook; its tabs are drawn in the notebook's palette.
    if (watched == notebook_ && event->type() == QEvent::PaletteChange) {
        for (NotebookTab* tab : tabs_) tab->update();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quintaro
