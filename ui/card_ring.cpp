#include "ui/card_ring.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVariant>

#include "style/qt_bridge.h"

namespace quintaro {

namespace {

constexpr const char* RING_PROPERTY = "quintaro_card_ring";

// Paints the ring when the card paints; its background is already filled by then.
class RingPainter : public QObject {
public:
    using QObject::QObject;

    // One painter for all cards, owned by the application.
    static RingPainter* instance() {
        static QPointer<RingPainter> painter;
        if (!painter) painter = new RingPainter(QCoreApplication::instance());
        return painter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* card = static_cast<QWidget*>(watched);
            const QVariant colour = card->property(RING_PROPERTY);
            if (colour.isValid()) {
                QPainter painter(card);
                painter.setPen(colour.value<QColor>());
                painter.drawRect(card->rect().adjusted(0, 0, -1, -1));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The layout of `parent` that holds `widget` directly, searched depth first.
QBoxLayout* holding_layout(QLayout* layout, QWidget* widget, int& index) {
    if (layout == nullptr) return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            index = i;
            return qobject_cast<QBoxLayout*>(layout);
        }
        if (QBoxLayout* found = holding_layout(item->layout(), widget, index)) return found;
    }
    return nullptr;
}

}  // namespace

void set_card_ring(QWidget* card, std::string_view colour) {
    if (card == nullptr) return;
    if (!card->property(RING_PROPERTY).isValid()) {
        card->installEventFilter(RingPainter::instance());
        card->setContentsMargins(1, 1, 1, 1);
    }
    card->setProperty(RING_PROPERTY, to_qcolor(colour));
    card->update();
}

std::optional<std::string> card_ring(const QWidget* card) {
    const QVariant colour = card->property(RING_PROPERTY);
    if (!colour.isValid()) return std::nullopt;
    return from_qcolor(colour.value<QColor>());
}

// A widget that stands alone in a wrapping column takes the space as that column's bottom
// margin; a widget placed straight into a column gets such a wrapper first.
void set_space_below(QWidget* widget, int pixels) {
    if (widget == nullptr || widget->parentWidget() == nullptr) return;
    int index = -1;
    QBoxLayout* box = holding_layout(widget->parentWidget()->layout(), widget, index);
    if (box == nullptr) return;
    if (box->count() == 1 && box->direction() == QBoxLayout::TopToBottom && box != widget->parentWidget()->layout()) {
        QMargins margins = box->contentsMargins();
        margins.setBottom(pixels);
        box->setContentsMargins(margins);
        return;
    }
    if (box->direction() != QBoxLayout::TopToBottom) return;
    const int stretch = box->stretch(index);
    const Qt::Alignment alignment = box->itemAt(index)->alignment();
    delete box->takeAt(index);
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(0, 0, 0, pixels);
    wrap->setSpacing(0);
    wrap->addWidget(widget, 0, alignment);
    box->insertLayout(index, wrap, stretch);
}

}  // namespace quintaro
