#include "style/colouring.h"

#include "style/qt_bridge.h"

namespace quintaro {

void fill_background(QWidget* widget, std::string_view colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, to_qcolor(colour));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

void set_text_colour(QWidget* widget, std::string_view colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, to_qcolor(colour));
    pal.setColor(QPalette::Text, to_qcolor(colour));
    widget->setPalette(pal);
}

}  // namespace quintaro
