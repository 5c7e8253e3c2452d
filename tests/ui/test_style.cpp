// The styling kit's widgets: kit button states, gradient plate, icon loading, window
// placement and the accessibility of the self-drawn buttons.

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "style/widgets.h"
#include "tests/support/pointer_events.h"

using namespace quintaro;
using namespace quintaro::testing;

namespace {

void press_at(QWidget* w, QPoint at) { send_mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void move_to(QWidget* w, QPoint at) { send_mouse(w, QEvent::MouseMove, at, Qt::LeftButton); }
void release_at(QWidget* w, QPoint at) { send_mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }

void write_png(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x % 256, y % 256, 0, 255));
    }
    QVERIFY(image.save(path, "PNG"));
}

// A label button that passes its text to the QLabel constructor: the contrast case for the
// note in style/accessible.h.
class EarlyTextButton : public QLabel, public Pressable {
public:
    explicit EarlyTextButton(const QString& text) : QLabel(text) {}
    QString accessible_text() const override { return text(); }
    void press() override {}
};

}  // namespace

class TestStyle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void kitButtonDerivedColours_data();
    void kitButtonDerivedColours();
    void kitButtonClickRunsCommandOnce();
    void kitButtonPressLeavingDoesNotRun();
    void kitButtonDisabledIgnoresPointer();
    void kitButtonConfigureState();
    void kitButtonGhostAndRecolour();
    void kitButtonRegistryKeepsOrder();

    void rampColumns();
    void plateColumnsCornersAndShifts();
    void gradientButtonFiresOnClickReturnAndSpace();
    void gradientButtonDisabledFiresOnNothing();
    void glowButtonHaloAndRamp();

    void cardLayersOnScreen();
    void scrollableColoursFollowItsPalette();

    void loadIconReduction_data();
    void loadIconReduction();
    void loadIconMissingOrBroken();
    void setWindowIconNeverFails();
    void brandImagesLoad();

    void centredGeometry_data();
    void centredGeometry();
    void centrePlacesOnScreen();

    void accessibleButtons();
    void accessibleTextMustFollowConstruction();

private:
    QTemporaryDir assets_;
    QString shipped_brand_;
};

void TestStyle::initTestCase() {
    QVERIFY(assets_.isValid());
    // CTest points QUINTARO_BRAND_DIR at the source's brand folder; the icon tests replace it.
    shipped_brand_ =
        qEnvironmentVariable("QUINTARO_BRAND_DIR", QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../brand"));
    QAccessible::setActive(true);  // as when a screen reader runs: every change is announced
}

// ---------------------------------------------------------------------------------------------
// Kit button

void TestStyle::kitButtonDerivedColours_data() {
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QString>("fg");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("disabled");
    QTest::newRow("default BLUE") << ""
                                  << "#ffffff"
                                  << "#3d71eb"
                                  << "#1a4fcc"
                                  << "#5270b5";
    QTest::newRow("header") << "#18243d"
                            << "#ffffff"
                            << "#384258"
                            << "#151f35"
                            << "#4f5768";
}

void TestStyle::kitButtonDerivedColours() {
    QFETCH(QString, bg);
    QFETCH(QString, fg);
    QFETCH(QString, hover);
    QFETCH(QString, press);
    QFETCH(QString, disabled);
    ButtonOptions options;
    if (!bg.isEmpty()) options.bg = bg.toStdString();
    Button button(nullptr, "Go", {}, options);
    QCOMPARE(QString::fromStdString(button.base_fg), fg);
    QCOMPARE(QString::fromStdString(button.hover_bg), hover);
    QCOMPARE(QString::fromStdString(button.press_bg), press);
    QCOMPARE(QString::fromStdString(button.disabled_bg), disabled);
    QCOMPARE(button.shown_bg(), button.base_bg);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

void TestStyle::kitButtonClickRunsCommandOnce() {
    int runs = 0;
    Button button(nullptr, "Go", [&runs] { ++runs; });
    button.resize(80, 30);
    send_enter(&button);
    QCOMPARE(button.shown_bg(), button.hover_bg);
    press_at(&button, inside(&button));
    QCOMPARE(button.shown_bg(), button.press_bg);
    QVERIFY(button.pressed());
    release_at(&button, inside(&button));
    QCOMPARE(runs, 1);
    QCOMPARE(button.shown_bg(), button.hover_bg);
    QVERIFY(!button.pressed());
    send_leave(&button);
    QCOMPARE(button.shown_bg(), button.base_bg);
}

void TestStyle::kitButtonPressLeavingDoesNotRun() {
    int runs = 0;
    Button button(nullptr, "Go", [&runs] { ++runs; });
    button.resize(80, 30);
    send_enter(&button);

    // Dragged off while held (the pointer is grabbed, so only moves arrive), then back on.
    press_at(&button, inside(&button));
    move_to(&button, {-10, -10});
    QCOMPARE(button.shown_bg(), button.base_bg);
    QVERIFY(!button.pressed());
    move_to(&button, inside(&button));
    release_at(&button, inside(&button));
    QCOMPARE(runs, 0);

    // Released outside without any move in between.
    press_at(&button, inside(&button));
    release_at(&button, {200, 200});
    QCOMPARE(runs, 0);
    QCOMPARE(button.shown_bg(), button.base_bg);
}

void TestStyle::kitButtonDisabledIgnoresPointer() {
    int runs = 0;
    Button button(nullptr, "Go", [&runs] { ++runs; }, {.state = "disabled"});
    button.resize(80, 30);
    QCOMPARE(button.shown_bg(), button.disabled_bg);
    QCOMPARE(button.shown_fg(), button.disabled_fg);
    send_enter(&button);
    press_at(&button, inside(&button));
    release_at(&button, inside(&button));
    button.press();
    QCOMPARE(runs, 0);
    QCOMPARE(button.shown_bg(), button.disabled_bg);
}

void TestStyle::kitButtonConfigureState() {
    Button button(nullptr, "Go");
    button.configure({.state = "disabled"});
    QCOMPARE(button.shown_bg(), std::string("#5270b5"));
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!button.isEnabled());
    button.config({.text = QStringLiteral("Again"), .state = "normal"});
    QCOMPARE(button.shown_bg(), button.base_bg);
    QCOMPARE(button.shown_fg(), button.base_fg);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(button.text(), QStringLiteral("Again"));

    // A colour name as text colour (as the sidebar's support button uses) disables to grey.
    Button named(nullptr, "Help", {}, {.bg = std::string(WHATSAPP), .fg = "white"});
    QCOMPARE(named.shown_fg(), std::string("#ffffff"));
    QCOMPARE(named.disabled_fg, std::string("#9aa0aa"));
}

void TestStyle::kitButtonGhostAndRecolour() {
    Button ghost(nullptr, "Guide", {}, {.bg = "#16234a", .kind = "ghost"});
    QCOMPARE(ghost.hover_bg, std::string("#16234a"));
    send_enter(&ghost);
    QCOMPARE(ghost.shown_bg(), std::string("#16234a"));
    send_leave(&ghost);

    ghost.recolour("#18243d");
    QCOMPARE(ghost.base_fg, std::string("#ffffff"));
    QCOMPARE(ghost.hover_bg, std::string("#384258"));
    QCOMPARE(ghost.press_bg, std::string("#151f35"));
    QCOMPARE(ghost.disabled_bg, std::string("#4f5768"));
    QCOMPARE(ghost.shown_bg(), std::string("#18243d"));
    send_enter(&ghost);
    QCOMPARE(ghost.shown_bg(), std::string("#384258"));

    ghost.recolour("#a8ddfb", "#0e1830");
    QCOMPARE(ghost.shown_fg(), std::string("#0e1830"));

    Button* made = ghost_button(nullptr, "Guide", {}, DARK);
    const std::unique_ptr<Button> owner(made);
    QCOMPARE(made->kind, std::string("ghost"));
    QCOMPARE(made->base_bg, DARK.card_alt);
    QCOMPARE(made->hover_bg, DARK.select);
    QCOMPARE(made->press_bg, darken(DARK.select, 0.1));
}

void TestStyle::kitButtonRegistryKeepsOrder() {
    const std::size_t before = Button::registry().size();
    auto* first = new Button(nullptr, "One");
    Button second(nullptr, "Two");
    QCOMPARE(Button::registry().size(), before + 2);
    QCOMPARE(Button::registry()[before].data(), first);
    QCOMPARE(Button::registry()[before + 1].data(), &second);
    delete first;
    QCOMPARE(Button::registry().size(), before + 2);  // never pruned
    QVERIFY(Button::registry()[before].isNull());
}

// ---------------------------------------------------------------------------------------------
// Gradients

void TestStyle::rampColumns() {
    const auto columns = ramp_columns(GRADIENT, 5);
    const std::vector<std::string> expected{"#17a6f2", mix(CYAN, BLUE, 0.5), "#1e5ae8", mix(BLUE, PURPLE, 0.5),
                                            "#6a1be8"};
    QCOMPARE(columns, expected);
    QCOMPARE(ramp_columns(GRADIENT, 201)[100], std::string(BLUE));  // odd width: the middle is BLUE
    const auto two = ramp_columns({"#000000", "#ffffff"}, 256);
    QCOMPARE(two.front(), std::string("#000000"));
    QCOMPARE(two[51], mix("#000000", "#ffffff", 51.0 / 255));
    QCOMPARE(two.back(), std::string("#ffffff"));
    QCOMPARE(ramp_columns({"#ABC"}, 3), (std::vector<std::string>(3, "#aabbcc")));
    QCOMPARE(band_rows("#000000", "#ffffff", 3), (std::vector<std::string>{"#000000", "#7f7f7f", "#ffffff"}));
}

void TestStyle::plateColumnsCornersAndShifts() {
    const auto plate = plate_columns(GRADIENT, 101, 40, 10, {});
    QCOMPARE(plate.size(), std::size_t(101));
    QCOMPARE(plate[0].top, 10);  // drawn from y 10 to y 30
    QCOMPARE(plate[10].top, 0);  // full height from the corner's end
    QCOMPARE(plate[50].top, 0);
    QCOMPARE(plate[100].top, 10);  // mirrored on the right
    QCOMPARE(plate[1].top, 6);     // 10 - sqrt(100 - 81) = 5.64
    QCOMPARE(plate[50].colour, std::string(BLUE));

    const auto hovered = plate_columns(GRADIENT, 101, 40, 10, {.hover = true});
    QCOMPARE(hovered[50].colour, lighten(BLUE, 0.14));
    const auto pressed = plate_columns(GRADIENT, 101, 40, 10, {.hover = true, .pressed = true});
    QCOMPARE(pressed[50].colour, darken(BLUE, 0.1));
    const auto disabled = plate_columns(GRADIENT, 101, 40, 10, {.hover = true, .pressed = true, .enabled = false});
    QCOMPARE(disabled[50].colour, mix(BLUE, "#64748b", 0.6));

    // The radius never exceeds half the plate; a zero-sized plate is one pixel.
    QCOMPARE(plate_columns(GRADIENT, 10, 6, 8, {})[0].top, 3);
    QCOMPARE(plate_columns(GRADIENT, 0, 0, 8, {}).size(), std::size_t(1));
    QCOMPARE(plate_text_colour("#ffffff", false), std::string("#e2e8f0"));
}

void TestStyle::gradientButtonFiresOnClickReturnAndSpace() {
    int runs = 0;
    GradientButton button(nullptr, "Start", [&runs] { ++runs; });
    QVERIFY(button.width() > 2 * 26 && button.height() > 2 * 12);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    send_enter(&button);
    QVERIFY(button.hovered());
    press_at(&button, inside(&button));
    QVERIFY(button.pressed());
    QCOMPARE(button.columns()[0].colour, darken(CYAN, 0.1));
    release_at(&button, inside(&button));
    QCOMPARE(runs, 1);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(runs, 3);
    QTest::keyClick(&button, Qt::Key_Enter);  // the keypad's Enter as well
    QCOMPARE(runs, 4);
    QTest::keyClick(&button, Qt::Key_Space, Qt::ControlModifier);  // not with a modifier
    QCOMPARE(runs, 4);

    press_at(&button, inside(&button));
    move_to(&button, {-5, -5});
    QVERIFY(!button.pressed());
    release_at(&button, {-5, -5});
    QCOMPARE(runs, 4);
    button.set_text("Go on");
    QCOMPARE(button.text(), QStringLiteral("Go on"));
}

void TestStyle::gradientButtonDisabledFiresOnNothing() {
    int runs = 0;
    GradientButton button(nullptr, "Start", [&runs] { ++runs; });
    button.set_enabled(false);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    send_enter(&button);
    press_at(&button, inside(&button));
    QCOMPARE(button.columns()[0].colour, mix(CYAN, "#64748b", 0.6));  // neither lighter nor darker
    release_at(&button, inside(&button));
    for (const int key : {Qt::Key_Return, Qt::Key_Space}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    }
    button.press();
    QCOMPARE(runs, 0);
    button.set_enabled(true);
    button.press();
    QCOMPARE(runs, 1);
}

void TestStyle::glowButtonHaloAndRamp() {
    QWidget parent;
    const GlowButton dark = glow_button(&parent, "Start here  →", {}, DARK);
    QCOMPARE(from_qcolor(dark.halo->palette().color(QPalette::Window)), std::string("#201721"));
    QCOMPARE(dark.button->colours(), ACTION);
    const GlowButton light = glow_button(&parent, "Go", {}, LIGHT, {.colour = "#10b981"});
    QCOMPARE(from_qcolor(light.halo->palette().color(QPalette::Window)), std::string("#efe6e7"));
    QCOMPARE(light.button->colours(), (Ramp{"#10b981", "#10b981"}));
    const GlowButton ramp = glow_button(&parent, "Go", {}, DARK, {.colour = "#10b981", .colours = GRADIENT});
    QCOMPARE(ramp.button->colours(), GRADIENT);
    QCOMPARE(ramp.button->parentWidget(), ramp.halo);
}

// ---------------------------------------------------------------------------------------------
// Further factories

void TestStyle::cardLayersOnScreen() {
    QWidget parent;
    const Card lifted = card(&parent, DARK);
    lifted.shell->setGeometry(0, 0, 100, 50);
    parent.resize(100, 50);
    parent.show();
    QApplication::processEvents();
    const QImage image = lifted.shell->grab().toImage();
    auto at = [&image](int x, int y) { return from_qcolor(QColor(image.pixel(x, y))); };
    QCOMPARE(at(0, 0), DARK.highlight);  // the lip runs across the whole outline
    QCOMPARE(at(99, 0), DARK.highlight);
    QCOMPARE(at(50, 0), DARK.highlight);
    QCOMPARE(at(0, 20), DARK.edge);  // outline at the sides and the bottom
    QCOMPARE(at(99, 20), DARK.edge);
    QCOMPARE(at(50, 47), DARK.edge);
    QCOMPARE(at(50, 48), DARK.shadow);  // the shadow shows in the 2-pixel gap
    QCOMPARE(at(50, 20), DARK.card);
}

// The scrollbar's colours are the palette's, whatever the application palette says.
void TestStyle::scrollableColoursFollowItsPalette() {
    const QPalette before = QApplication::palette();
    QPalette other = before;
    for (auto role : {QPalette::Base, QPalette::Button, QPalette::Highlight}) other.setColor(role, QColor("#ff00ff"));
    QApplication::setPalette(other);
    {
        const Scrollable area = scrollable(nullptr, DARK);
        const std::unique_ptr<QWidget> owner(area.holder);
        area.content->setMinimumHeight(2000);
        area.holder->resize(200, 300);
        area.holder->show();
        QApplication::processEvents();
        QScrollBar* bar = area.canvas->verticalScrollBar();
        QCOMPARE(bar->width(), 12);
        const QImage image = bar->grab().toImage();
        QCOMPARE(from_qcolor(QColor(image.pixel(6, 2))), DARK.card);                   // face
        QCOMPARE(from_qcolor(QColor(image.pixel(6, image.height() - 2))), DARK.root);  // trough
    }
    QApplication::setPalette(before);
}

// ---------------------------------------------------------------------------------------------
// Icons and placement

void TestStyle::loadIconReduction_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("loaded_height");
    QTest::newRow("256 for 46") << 256 << 46 << 5 << 52;
    QTest::newRow("256 for 150") << 256 << 150 << 1 << 256;
    QTest::newRow("256 for 128") << 256 << 128 << 2 << 128;
    QTest::newRow("100 for 150") << 100 << 150 << 1 << 100;
    QTest::newRow("no target") << 100 << 0 << 1 << 100;
}

void TestStyle::loadIconReduction() {
    QFETCH(int, height);
    QFETCH(int, target);
    QFETCH(int, factor);
    QFETCH(int, loaded_height);
    QCOMPARE(subsample_factor(height, target), factor);

    qputenv("QUINTARO_BRAND_DIR", assets_.path().toUtf8());
    const QString name = QStringLiteral("square_%1.png").arg(height);
    write_png(assets_.filePath(name), height, height);
    const QImage image = load_icon_image(name, target);
    QCOMPARE(image.height(), loaded_height);
    QCOMPARE(image.width(), loaded_height);
    // Every factor-th pixel, no smoothing.
    QCOMPARE(qRed(image.pixel(1, 0)), factor % 256);
    QCOMPARE(qGreen(image.pixel(0, image.height() - 1)), ((image.height() - 1) * factor) % 256);
    QCOMPARE(load_icon_image(name, target).cacheKey(), image.cacheKey());  // served from the cache
    QCOMPARE(load_icon(name, target).height(), loaded_height);
}

void TestStyle::loadIconMissingOrBroken() {
    qputenv("QUINTARO_BRAND_DIR", assets_.path().toUtf8());
    QVERIFY(load_icon_image("missing.png", 46).isNull());
    QVERIFY(load_icon("missing.png", 46).isNull());
    QFile broken(assets_.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    QVERIFY(load_icon("broken.png", 46).isNull());
}

void TestStyle::setWindowIconNeverFails() {
    QTemporaryDir empty;
    qputenv("QUINTARO_BRAND_DIR", empty.path().toUtf8());
    QWidget plain;
    set_window_icon(&plain);  // no icon file: the system's default stays
    set_window_icon(nullptr);

    write_png(empty.filePath("quintaro_icon_128.png"), 128, 128);
    QWidget window;
    set_window_icon(&window);
    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
}

// The images shipped in brand/ load at the sizes the window asks for.
void TestStyle::brandImagesLoad() {
    qputenv("QUINTARO_BRAND_DIR", shipped_brand_.toUtf8());
    const QImage icon = load_icon_image("quintaro_icon_128.png", 1000);
    QCOMPARE(icon.size(), QSize(128, 128));
    QCOMPARE(load_icon_image("quintaro_badge_256.png", 46).height(), 52);
    const QImage hero = load_icon_image("quintaro_hero_transparent.png", 150);
    QVERIFY(!hero.isNull());
    QVERIFY(hero.hasAlphaChannel());
    QCOMPARE(qAlpha(hero.pixel(0, 0)), 0);  // see-through background
}

void TestStyle::centredGeometry_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1366x768") << QSize(1366, 768) << QRect(43, 33, 1280, 668);
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(320, 53, 1280, 920);
    QTest::newRow("tiny") << QSize(60, 90) << QRect(29, 29, 1, 1);
}

void TestStyle::centredGeometry() {
    QFETCH(QSize, screen);
    QFETCH(QRect, expected);
    QCOMPARE(centred_geometry(screen, 1280, 920), expected);
}

void TestStyle::centrePlacesOnScreen() {
    QWidget window;
    centre(&window, 1280, 920);
    const QRect screen = window.screen()->geometry();
    const QRect expected = centred_geometry(screen.size(), 1280, 920).translated(screen.topLeft());
    QCOMPARE(window.size(), expected.size());
    QCOMPARE(window.pos(), expected.topLeft());
}

// ---------------------------------------------------------------------------------------------
// Accessibility

void TestStyle::accessibleButtons() {
    int kit_runs = 0;
    int plate_runs = 0;
    QWidget window;
    auto* kit = new Button(&window, "User Guide", [&kit_runs] { ++kit_runs; });
    auto* plate = new GradientButton(&window, "Start here  →", [&plate_runs] { ++plate_runs; });
    auto* link = link_label(&window, "Docs", "https://example.invalid/", DARK);

    const std::pair<QWidget*, QString> cases[] = {{kit, "User Guide"}, {plate, "Start here  →"}, {link, "Docs"}};
    for (const auto& [widget, name] : cases) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(iface->actionInterface() != nullptr);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(iface->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
    }

    QAccessible::queryAccessibleInterface(kit)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QAccessible::queryAccessibleInterface(plate)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The action returns at once; the command runs on the next turn of the event loop.
    QCOMPARE(kit_runs, 0);
    QCoreApplication::processEvents();
    QCOMPARE(kit_runs, 1);
    QCOMPARE(plate_runs, 1);

    // The name follows the text; a disabled control offers no Press action and runs nothing.
    kit->configure({.text = QStringLiteral("Guide"), .state = "disabled"});
    QAccessibleInterface* kit_iface = QAccessible::queryAccessibleInterface(kit);
    QCOMPARE(kit_iface->text(QAccessible::Name), QStringLiteral("Guide"));
    QVERIFY(kit_iface->state().disabled);
    QVERIFY(!kit_iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    kit_iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    plate->set_enabled(false);
    QAccessible::queryAccessibleInterface(plate)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    QCOMPARE(kit_runs, 1);
    QCOMPARE(plate_runs, 1);
}

// Why the kit's labels set their text after construction: text given to the QLabel
// constructor makes Qt cache the plain label's interface before the subclass exists.
void TestStyle::accessibleTextMustFollowConstruction() {
    install_accessibility();
    EarlyTextButton early("Early");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&early);
    QVERIFY(iface != nullptr);
    QVERIFY(iface->role() != QAccessible::Button);

    Button late(nullptr, "Late");
    QCOMPARE(QAccessible::queryAccessibleInterface(&late)->role(), QAccessible::Button);
}

QTEST_MAIN(TestStyle)
#include "test_style.moc"
