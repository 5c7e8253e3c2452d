#include "ui/flat_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>
#include <algorithm>

#include "style/fonts.h"
#include "style/qt_bridge.h"

namespace quintaro {

namespace {

constexpr int SCROLLBAR_EXTENT = 14;
constexpr int SCROLLBAR_SLIDER_MIN = 24;
constexpr int TAB_PAD_X = 16;
constexpr int TAB_PAD_Y = 9;
constexpr int CARET_WIDTH = 2;
// A line edit reports its cursor rectangle from 5 pixels left of the caret
// (QWidgetLineControl::rectForPos), one pixel taller than the caret.
constexpr int LINE_EDIT_CARET_OFFSET = 5;
constexpr int MIN_BLINK_MS = 100;

void draw_ring(QPainter* painter, const QRect& rect, const QColor& colour) {
    painter->save();
    painter->setPen(colour);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

QColor ring_colour(const QStyleOption* option) {
    return option->palette.color(option->state & QStyle::State_HasFocus ? QPalette::Dark : QPalette::Mid);
}

void draw_scrollbar(const QStyleOptionSlider* bar, QPainter* painter, QRect slider, const QWidget* widget) {
    painter->fillRect(bar->rect, bar->palette.brush(QPalette::Window));
    if (slider.isEmpty()) return;
    const bool on_face = (bar->activeSubControls & QStyle::SC_ScrollBarSlider) &&
                         (bar->state & (QStyle::State_MouseOver | QStyle::State_Sunken));
    const QVariant active = widget ? widget->property(SCROLLBAR_ACTIVE_FACE) : QVariant();
    const QColor face = on_face && active.isValid() ? active.value<QColor>() : bar->palette.color(QPalette::Button);
    painter->fillRect(slider, face);
    draw_ring(painter, slider, on_face && active.isValid() ? face : bar->palette.color(QPalette::Mid));
}

// The edge of a check box's or radio button's indicator: PlaceholderText (the theme's muted
// text), or the text itself where that would not stand out from the background by 3:1, the
// contrast a control's boundary needs to be seen (WCAG 2.1, 1.4.11).
QColor indicator_edge(const QPalette& palette) {
    constexpr double VISIBLE = 3.0;
    const QColor background = palette.color(QPalette::Window);
    const QColor muted = palette.color(QPalette::PlaceholderText);
    if (contrast_ratio(from_qcolor(muted), from_qcolor(background)) >= VISIBLE) return muted;
    return palette.color(QPalette::WindowText);
}

// A flat round indicator: ring in the indicator edge, filled with Window, a dot in Highlight
// when chosen.
void draw_radio_indicator(const QStyleOption* option, QPainter* painter) {
    const QRect box = option->rect.adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(indicator_edge(option->palette), 1.5));
    painter->setBrush(option->palette.brush(QPalette::Window));
    painter->drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    if (option->state & QStyle::State_On) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->palette.brush(QPalette::Highlight));
        const qreal inset = box.width() / 4.0;
        painter->drawEllipse(QRectF(box).adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
}

// Fusion outlines a check box in a shade of the window colour, which all but vanishes on a
// card: the same one-pixel square again, in the indicator edge. The keyboard focus keeps
// Fusion's highlighted outline.
void draw_check_edge(const QStyleOption* option, QPainter* painter) {
    if ((option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setPen(indicator_edge(option->palette));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void draw_tab_shape(const QStyleOptionTab* tab, QPainter* painter) {
    QPalette::ColorRole role = QPalette::Button;
    if (tab->state & QStyle::State_Selected) role = QPalette::Highlight;
    else if (tab->state & QStyle::State_MouseOver) role = QPalette::Midlight;
    painter->fillRect(tab->rect.adjusted(0, NOTEBOOK_TAB_GAP, 0, 0), tab->palette.brush(role));
}

void draw_tab_label(const QStyleOptionTab* tab, QPainter* painter) {
    QPalette::ColorRole role = QPalette::ButtonText;
    if (tab->state & QStyle::State_Selected) role = QPalette::HighlightedText;
    else if (tab->state & QStyle::State_MouseOver) role = QPalette::Text;
    painter->save();
    painter->setPen(tab->palette.color(role));
    painter->drawText(tab->rect.adjusted(0, NOTEBOOK_TAB_GAP, 0, 0), Qt::AlignCenter | Qt::TextShowMnemonic, tab->text);
    painter->restore();
}

void draw_progress_contents(const QStyleOptionProgressBar* bar, QPainter* painter) {
    const QRect inner = bar->rect.adjusted(1, 1, -1, -1);
    const qint64 span = qint64(bar->maximum) - bar->minimum;
    if (span <= 0 || inner.isEmpty()) return;
    const qint64 done = std::clamp<qint64>(qint64(bar->progress) - bar->minimum, 0, span);
    const int width = static_cast<int>(inner.width() * done / span);
    if (width <= 0) return;
    const QRect chunk(inner.x(), inner.y(), width, inner.height());
    painter->fillRect(chunk, bar->palette.brush(QPalette::Highlight));
    if (chunk.height() < 3) return;
    painter->fillRect(QRect(chunk.x(), chunk.top(), chunk.width(), 1), bar->palette.brush(QPalette::Light));
    painter->fillRect(QRect(chunk.x(), chunk.bottom(), chunk.width(), 1), bar->palette.brush(QPalette::Dark));
}

// ---------------------------------------------------------------------------------------------
// Carets: Qt draws one by inverting the pixels under it, which gives a pale bar on a dark field
// and a dark one on a light field whatever the palette says. Every entry and text box gets a
// caret of width 0 from Qt and this style's own, in its palette's Link colour, instead.

bool is_text_box(const QObject* object) {
    return qobject_cast<const QPlainTextEdit*>(object) != nullptr || qobject_cast<const QTextEdit*>(object) != nullptr;
}

bool draws_caret(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) != nullptr || is_text_box(object);
}

// The field a watched object belongs to: the field itself, or the text box of a viewport.
QWidget* field_of(QObject* watched) {
    if (draws_caret(watched)) return static_cast<QWidget*>(watched);
    auto* surface = qobject_cast<QWidget*>(watched);
    QWidget* parent = surface ? surface->parentWidget() : nullptr;
    if (is_text_box(parent) && static_cast<QAbstractScrollArea*>(parent)->viewport() == surface) return parent;
    return nullptr;
}

// Where the field paints its text: the line edit itself, a text box's viewport.
QWidget* caret_surface(QWidget* field) {
    if (is_text_box(field)) return static_cast<QAbstractScrollArea*>(field)->viewport();
    return field;
}

// Qt shows a caret in a focused field that takes typing, or in a read-only text box that
// can be walked with the keyboard.
bool shows_caret(const QWidget* field) {
    if (!field->hasFocus()) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return !line->isReadOnly() && line->inputMask().isEmpty();
    Qt::TextInteractionFlags flags;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) flags = plain->textInteractionFlags();
    if (const auto* rich = qobject_cast<const QTextEdit*>(field)) flags = rich->textInteractionFlags();
    return (flags & (Qt::TextEditable | Qt::TextSelectableByKeyboard)) != 0;
}

// The caret in the coordinates of the field's surface.
QRect caret_rect(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
        const QRect around = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return {around.x() + LINE_EDIT_CARET_OFFSET, around.y(), CARET_WIDTH, around.height() - 1};
    }
    QRect at;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) at = plain->cursorRect();
    if (const auto* rich = qobject_cast<const QTextEdit*>(field)) at = rich->cursorRect();
    return {at.x(), at.y(), CARET_WIDTH, at.height()};
}

void set_qt_caret_width(QWidget* field, int width) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->setCursorWidth(width);
    if (auto* rich = qobject_cast<QTextEdit*>(field)) rich->setCursorWidth(width);
}

}  // namespace

// Without Fusion the factory returns null and the proxy draws over the platform's default.
FlatStyle::FlatStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), blink_(new QTimer(this)) {
    blink_->setInterval(std::max(MIN_BLINK_MS, QApplication::cursorFlashTime() / 2));
    connect(blink_, &QTimer::timeout, this, [this] {
        caret_on_ = !caret_on_;
        update_caret();
    });
}

FlatStyle* FlatStyle::current() { return qobject_cast<FlatStyle*>(QApplication::style()); }

void FlatStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (auto* notebook = qobject_cast<QTabWidget*>(widget)) {
        if (notebook_palette_) notebook->setPalette(*notebook_palette_);
        notebook->tabBar()->setFont(to_qfont(NOTEBOOK_TAB_FONT));
    }
    if (qobject_cast<QTabBar*>(widget) != nullptr) widget->setAttribute(Qt::WA_Hover, true);
    if (draws_caret(widget)) {
        set_qt_caret_width(widget, 0);  // a line edit asks pixelMetric for its width
        widget->installEventFilter(this);
        if (QWidget* surface = caret_surface(widget); surface != widget) surface->installEventFilter(this);
    }
}

void FlatStyle::unpolish(QWidget* widget) {
    if (draws_caret(widget)) {
        widget->removeEventFilter(this);
        caret_surface(widget)->removeEventFilter(this);
        set_qt_caret_width(widget, QProxyStyle::pixelMetric(PM_TextCursorWidth, nullptr, widget));
        if (caret_field_ == widget) {
            blink_->stop();
            caret_field_ = nullptr;
        }
    }
    QProxyStyle::unpolish(widget);
}

void FlatStyle::light_caret(QWidget* field) {
    if (caret_field_ && caret_field_ != field) caret_surface(caret_field_)->update();
    caret_field_ = field;
    caret_on_ = true;
    if (QApplication::cursorFlashTime() > 0) blink_->start();  // restarts: the caret stays lit while in use
    update_caret();
}

void FlatStyle::update_caret() {
    if (caret_field_) caret_surface(caret_field_)->update(caret_rect(caret_field_));
}

bool FlatStyle::eventFilter(QObject* watched, QEvent* event) {
    QWidget* field = field_of(watched);
    if (field == nullptr) return QProxyStyle::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint:
            if (watched != painting_ && field == caret_field_ && caret_on_ && shows_caret(field)) {
                // The field paints itself first (this filter lets the nested event through), then
                // the caret goes on top.
                painting_ = watched;
                QCoreApplication::sendEvent(watched, event);
                painting_ = nullptr;
                QPainter painter(static_cast<QWidget*>(watched));
                painter.fillRect(caret_rect(field), field->palette().color(QPalette::Link));
                return true;
            }
            break;
        case QEvent::FocusIn:
            if (watched == field) light_caret(field);
            break;
        case QEvent::FocusOut:
            if (watched == field && field == caret_field_) {
                blink_->stop();
                caret_on_ = false;
                caret_surface(field)->update();
            }
            break;
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
            if (field == caret_field_) light_caret(field);
            break;
        default: break;
    }
    return QProxyStyle::eventFilter(watched, event);
}

int FlatStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent: return SCROLLBAR_EXTENT;
        case PM_ScrollBarSliderMin: return SCROLLBAR_SLIDER_MIN;
        // A selected tab is not enlarged or shifted, and tabs touch the pane without a base line.
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
        case PM_TabBarTabOverlap:
        case PM_TabBarBaseOverlap:
        case PM_TabBarBaseHeight: return 0;
        // This style draws a line edit's caret itself (eventFilter).
        case PM_TextCursorWidth:
            if (qobject_cast<const QLineEdit*>(widget) != nullptr) return 0;
            break;
        default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize FlatStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    if (type == CT_TabBarTab) {
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            const QFontMetrics& metrics = tab->fontMetrics;
            return {metrics.horizontalAdvance(tab->text) + 2 * TAB_PAD_X,
                    metrics.height() + 2 * TAB_PAD_Y + NOTEBOOK_TAB_GAP};
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// Scrollbars have no arrow buttons: the groove is the whole bar.
QRect FlatStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) return QProxyStyle::subControlRect(control, option, sub, widget);

    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int slider_length = length;
    if (range > 0) {
        const qint64 proportional = qint64(length) * bar->pageStep / (range + bar->pageStep);
        slider_length = static_cast<int>(std::clamp<qint64>(proportional, SCROLLBAR_SLIDER_MIN, length));
    }
    const int start = range > 0 ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                          length - slider_length, bar->upsideDown)
                                : 0;
    const int end = start + slider_length;
    auto span = [&](int from, int to) {
        return horizontal ? QRect(r.x() + from, r.y(), to - from, r.height())
                          : QRect(r.x(), r.y() + from, r.width(), to - from);
    };
    switch (sub) {
        case SC_ScrollBarGroove: return r;
        case SC_ScrollBarSlider: return span(start, end);
        case SC_ScrollBarSubPage: return span(0, start);
        case SC_ScrollBarAddPage: return span(end, length);
        default: return {};
    }
}

void FlatStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            draw_scrollbar(bar, painter, subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget), widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void FlatStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
        case CE_TabBarTabShape:
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
                return draw_tab_shape(tab, painter);
            break;
        case CE_TabBarTabLabel:
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
                return draw_tab_label(tab, painter);
            break;
        case CE_ProgressBarGroove:
            painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            draw_ring(painter, option->rect, option->palette.color(QPalette::Mid));
            return;
        case CE_ProgressBarContents:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                return draw_progress_contents(bar, painter);
            }
            break;
        case CE_CheckBoxLabel:
        case CE_RadioButtonLabel:
            if ((option->state & State_MouseOver) && (option->state & State_Enabled)) {
                if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                    QStyleOptionButton active(*button);
                    active.palette.setColor(QPalette::WindowText, button->palette.color(QPalette::Link));
                    return QProxyStyle::drawControl(element, &active, painter, widget);
                }
            }
            break;
        default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FlatStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    switch (element) {
        case PE_FrameTabWidget: painter->fillRect(option->rect, option->palette.brush(QPalette::Window)); return;
        case PE_FrameTabBarBase: return;
        case PE_IndicatorRadioButton: draw_radio_indicator(option, painter); return;
        case PE_IndicatorCheckBox:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            draw_check_edge(option, painter);
            return;
        case PE_PanelItemViewItem:
            // A chosen row is one flat colour, not the base style's gradient.
            if (option->state & State_Selected) {
                painter->fillRect(option->rect, option->palette.brush(QPalette::Highlight));
                return;
            }
            break;
        case PE_PanelLineEdit:
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
                frame && frame->lineWidth > 0) {
                painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
                draw_ring(painter, option->rect, ring_colour(option));
                return;
            }
            break;
        case PE_Frame:
            if (qobject_cast<const QAbstractScrollArea*>(widget) != nullptr) {
                draw_ring(painter, option->rect, ring_colour(option));
                return;
            }
            break;
        default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace quintaro
