#pragma once
// The application's widget style: Fusion with flat scrollbars, notebook tabs, progress bars
// and field rings drawn from each widget's own palette, and the caret of every entry and text
// box drawn in a colour of its palette.
//
// Qt resolves "palette(role)" in a style sheet once, against the application palette, and
// caches the result, so a sheet cannot follow a palette set later on one widget. Drawing the
// structure here instead lets a theme snapshot recolour any widget by setting its palette.
//
// Palette roles read here (builders and the theme snapshot use the same ones):
//   Window           scrollbar trough, notebook pane
//   Button           scrollbar face, unselected tab
//   ButtonText       unselected tab text
//   Midlight         tab under the pointer
//   Text             tab text under the pointer; field text
//   Highlight        selected tab, progress bar
//   HighlightedText  selected tab text
//   Base             field background, progress trough
//   AlternateBase    the page behind the cards, for the widgets that show it (ui/styles.h)
//   Mid              one-pixel ring: scrollbar face border, field outline, progress border
//   Dark             ring of a focused field; progress dark shade
//   Light            progress light shade
//   Link             check and radio text under the pointer; the caret of an entry or a text
//                    box (Qt would invert the pixels under it, whatever the palette says)
//   PlaceholderText  edge of a check box or radio indicator (WindowText where it would not
//                    stand out from Window by 3:1)

#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <optional>

#include "style/kit_colours.h"

class QTimer;

namespace quintaro {

// Notebook tabs: their titles' font, and the gap above each tab's plate (part of its height,
// which keeps rows of tabs apart).
inline constexpr FontSpec NOTEBOOK_TAB_FONT{FAMILY, 11, true};
inline constexpr int NOTEBOOK_TAB_GAP = 4;

// Set on a scrollbar (QColor) to give its face that colour under the pointer and while dragged.
inline constexpr const char* SCROLLBAR_ACTIVE_FACE = "quintaro_active_face";

class FlatStyle : public QProxyStyle {
    Q_OBJECT

public:
    FlatStyle();

    // The style of the running application when it is a FlatStyle, else null.
    static FlatStyle* current();

    // Colours given to every notebook when it is polished (built or restyled).
    void set_notebook_palette(const QPalette& palette) { notebook_palette_ = palette; }
    const std::optional<QPalette>& notebook_palette() const { return notebook_palette_; }

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

protected:
    // Draws the caret over an entry or a text box once the field has painted itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void light_caret(QWidget* field);
    void update_caret();

    std::optional<QPalette> notebook_palette_;
    QTimer* blink_;
    QPointer<QWidget> caret_field_;  // the focused field whose caret blinks
    bool caret_on_ = false;
    QObject* painting_ = nullptr;  // the surface whose own paint event is being handed on
};

}  // namespace quintaro
