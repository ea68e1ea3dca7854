/*
 * Checks the application's two style sheets, one per screen size, in two ways. As text, each sheet
 * is split into selector and declaration rules by a regular expression and compared with expected
 * tables. In effect, a sheet is applied to the whole application and freshly made widgets with the
 * styled object names, parents and properties are polished or grabbed. The labelStyles table
 * drives both the expected rule order and the expected fonts, sizes and colours, so a label's
 * style is changed there once. Tests that apply a sheet rely on cleanup() clearing it again, and
 * init() turns a sheet parse warning into a failure.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "dialogabout.h"
#include "dialogsettings.h"
#include "testsupport.h"

namespace {

// Resource paths of the two sheets. Rows tagged "qvga" and "vga" use them, and initTestCase()
// stops the run if either reads as empty.
const QString qvgaPath = QStringLiteral(":/files/application-qvga.qss");
const QString vgaPath = QStringLiteral(":/files/application-vga.qss");

// Returns an empty string both when the resource cannot be opened and when it is empty. The bytes
// are taken as Latin-1, so each byte becomes one character and no decoding can fail.
QString readSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// One parsed rule: the selector with whitespace collapsed, and its declarations in the order
// written.
struct Rule
{
    QString selector;
    QStringList declarations;
};

// Matches a run without braces followed by one braced block, so rules come back in file order and
// any text between rules becomes part of the next selector. For example, "QLabel#dataType { font:
// bold; font-size: 24px; }" gives the selector "QLabel#dataType" and the declarations "font: bold"
// and "font-size: 24px".
QList<Rule> rules(const QString &sheet)
{
    QList<Rule> out;
    // Static, so the pattern is compiled once for every call.
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        Rule r;
        // simplified() folds line breaks and runs of blanks, so a selector split over lines still
        // equals the single-spaced text in the tables.
        r.selector = m.captured(1).simplified();
        // SkipEmptyParts drops the piece after a trailing ';'. The trimmed check also drops
        // whitespace-only pieces such as the line break before '}'.
        for (const QString &d : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!d.trimmed().isEmpty())
                r.declarations << d.simplified();
        out << r;
    }
    return out;
}

// The labels of the pages: colour as the sheets spell it, bold or not, and each sheet's size.
struct LabelStyle
{
    const char *name;
    // Spelt exactly as in the sheets, because declarationsAsWritten compares the text and
    // pageLabels parses the same string into a QColor.
    const char *colour;
    bool bold;
    // Pixel size in the qvga sheet; vga holds the size in the vga sheet.
    int qvga;
    int vga;
};

// Entry order is the order of the label rules in both sheets. pageSelectors() and the declaration
// and effect rows are all generated from it.
const LabelStyle labelStyles[] = {
    {"dataType", "white", true, 24, 44},
    {"dataMode", "white", true, 24, 44},
    {"dataVoltage", "#00fc00", true, 24, 44},
    {"dataCurrent", "#00feff", true, 24, 44},
    {"dataBalancer", "#FF00FF", true, 24, 44},
    {"dataTemp", "#f00", true, 24, 44},
    {"dataBalancerPower", "#FF00FF", true, 22, 38},
    {"dataResistance", "#f8e4e0", true, 22, 38},
    {"dataTime", "#f8fc00", true, 22, 44},
    {"dataEnergy", "#f8a400", true, 22, 44},
    {"graphType", "white", true, 22, 36},
    {"graphMode", "white", true, 22, 36},
    {"graphVoltage", "#00fc00", true, 22, 36},
    {"graphCurrent", "#00feff", true, 22, 36},
    {"graphTime", "#f8fc00", true, 18, 34},
    {"graphEnergy", "#f8a400", true, 18, 34},
    {"graphLabel", "white", false, 11, 22},
    {"balancerVoltage", "#00fc00", true, 12, 24},
    {"balancerVoltageMin", "cyan", true, 12, 24},
    {"balancerVoltageMax", "yellow", true, 12, 24},
    {"balancerVoltageDelta", "white", true, 12, 24},
    {"voltageVoltage", "#00fc00", true, 12, 24},
    {"voltageVoltageMin", "cyan", true, 12, 24},
    {"voltageVoltageMax", "yellow", true, 12, 24},
    {"voltageVoltageDelta", "white", true, 12, 24},
};

// Expected order of the page rules that both sheets share. It gives three backgrounds, one rule
// per table entry with graphVoltageDelta right after graphVoltage, then the fourth background and
// the property rule: 31 selectors. Callers append each sheet's dialog rules.
QStringList pageSelectors()
{
    QStringList s = {QStringLiteral("QWidget#dataTlo"), QStringLiteral("QWidget#graphTlo"),
                     QStringLiteral("QWidget#balancerTlo")};
    for (const LabelStyle &l : labelStyles) {
        s << QStringLiteral("QLabel#") + QLatin1String(l.name);
        if (QByteArray(l.name) == "graphVoltage")
            s << QStringLiteral("QLabel#graphVoltageDelta");
    }
    s << QStringLiteral("QWidget#voltageTlo") << QStringLiteral("QLabel[voltageVol=\"true\"]");
    return s;
}

// Uses >= rather than ==, so any weight heavier than bold counts as bold too.
bool isBold(const QWidget *w)
{
    return w->font().weight() >= QFont::Bold;
}

// A sheet's color declaration is read back from the WindowText role of the widget's palette.
QColor textColour(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// What a widget of the same class gets from the framework alone.
template <typename W>
QFont defaultFont()
{
    // The widget has no parent, object name or property. Every rule in these sheets needs one of
    // those or a dialog ancestor, so this widget shows the framework's own font.
    W w;
    // Polishing resolves the style before the font is read; an unpolished widget would report its
    // construction-time font.
    w.ensurePolished();
    return w.font();
}

} // namespace

class TestStyleSheets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rulesInFileOrder_data();
    void rulesInFileOrder();
    void declarationsAsWritten_data();
    void declarationsAsWritten();
    void pageLabels_data();
    void pageLabels();
    void pageBackgroundsAreBlack_data();
    void pageBackgroundsAreBlack();
    void trendLabelMinimumHeight_data();
    void trendLabelMinimumHeight();
    void cellLabelsByDynamicProperty_data();
    void cellLabelsByDynamicProperty();
    void settingsDialog_data();
    void settingsDialog();
    void aboutDialog_data();
    void aboutDialog();
    void unselectedWidgetsKeepTheDefaultLook_data();
    void unselectedWidgetsKeepTheDefaultLook();
};

// Reading both sheets here stops the run before any row when a resource is missing, instead of
// every row failing against an empty sheet.
void TestStyleSheets::initTestCase()
{
    TestSupport::initApplication();
    QVERIFY(!readSheet(qvgaPath).isEmpty());
    QVERIFY(!readSheet(vgaPath).isEmpty());
}

// failOnWarning holds only for the current test function, so it is set again before each one.
void TestStyleSheets::init()
{
    // A sheet the framework cannot parse only says so on the warning output.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("parse.*stylesheet"),
                                            QRegularExpression::CaseInsensitiveOption));
}

void TestStyleSheets::cleanup()
{
    // Clearing after every row keeps one row's sheet from styling the next row's widgets and its
    // defaultFont() baselines.
    qApp->setStyleSheet(QString());
}

void TestStyleSheets::rulesInFileOrder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("selectors");

    // Beyond the pages, the qvga sheet styles only the About box labels, so it has 32 rules. The
    // vga sheet adds four settings rules and the About version rule, 37 in all.
    QTest::newRow("qvga") << qvgaPath << (pageSelectors() << QStringLiteral("DialogAbout QLabel"));
    QTest::newRow("vga") << vgaPath
                         << (pageSelectors() << QStringLiteral("DialogSettings QLabel")
                                             << QStringLiteral("DialogSettings QComboBox")
                                             << QStringLiteral("DialogSettings QCheckBox")
                                             << QStringLiteral("DialogSettings QListWidget")
                                             << QStringLiteral("DialogAbout QLabel")
                                             << QStringLiteral("DialogAbout QLabel#aboutVersion"));
}

void TestStyleSheets::rulesInFileOrder()
{
    QFETCH(QString, path);
    QFETCH(QStringList, selectors);
    QStringList found;
    for (const Rule &r : rules(readSheet(path)))
        found << r.selector;
    // Comparing the whole list makes an extra, missing, renamed or moved rule fail here.
    QCOMPARE(found, selectors);
}

void TestStyleSheets::declarationsAsWritten_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("declarations");

    // Each sheet gets four background rows, 25 label rows, graphVoltageDelta and the property
    // rule. The dialog rows follow the loop.
    for (const QString &path : {qvgaPath, vgaPath}) {
        const bool vga = path == vgaPath;
        const QString tag = vga ? QStringLiteral("vga ") : QStringLiteral("qvga ");
        for (const char *tlo : {"dataTlo", "graphTlo", "balancerTlo", "voltageTlo"})
            QTest::newRow(qPrintable(tag + QLatin1String(tlo)))
                << path << QStringLiteral("QWidget#") + QLatin1String(tlo) << QStringList{"background: black"};
        for (const LabelStyle &l : labelStyles) {
            QStringList d;
            if (l.bold)
                d << QStringLiteral("font: bold");
            // For example, dataBalancerPower on vga expects "font: bold", "font-size: 38px" and
            // "color: #FF00FF". graphLabel is the one entry without the weight.
            d << QStringLiteral("font-size: %1px").arg(vga ? l.vga : l.qvga)
              << QStringLiteral("color: ") + QLatin1String(l.colour);
            QTest::newRow(qPrintable(tag + QLatin1String(l.name)))
                << path << QStringLiteral("QLabel#") + QLatin1String(l.name) << d;
        }
        // This rule carries only a minimum height: 18 px on qvga, 28 px on vga.
        QTest::newRow(qPrintable(tag + "graphVoltageDelta"))
            << path << QStringLiteral("QLabel#graphVoltageDelta")
            << QStringList{QStringLiteral("min-height: %1px").arg(vga ? 28 : 18)};
        QTest::newRow(qPrintable(tag + "voltageVol"))
            << path << QStringLiteral("QLabel[voltageVol=\"true\"]")
            << QStringList{"font: bold", QStringLiteral("font-size: %1px").arg(vga ? 22 : 11), "color: white"};
    }
    // On qvga the About labels only get the weight; their size stays the framework's.
    QTest::newRow("qvga about labels") << qvgaPath << "DialogAbout QLabel" << QStringList{"font: bold"};
    QTest::newRow("vga about labels") << vgaPath << "DialogAbout QLabel"
                                      << QStringList{"font-size: 38px", "font: bold"};
    QTest::newRow("vga about version") << vgaPath << "DialogAbout QLabel#aboutVersion"
                                       << QStringList{"font-size: 34px", "font: bold"};
    QTest::newRow("vga settings labels") << vgaPath << "DialogSettings QLabel" << QStringList{"font-size: 32px"};
    QTest::newRow("vga settings combo boxes") << vgaPath << "DialogSettings QComboBox"
                                              << QStringList{"height: 34px", "font-size: 32px"};
    QTest::newRow("vga settings check boxes") << vgaPath << "DialogSettings QCheckBox"
                                              << QStringList{"height: 34px", "font-size: 32px", "font: normal"};
    QTest::newRow("vga settings list") << vgaPath << "DialogSettings QListWidget"
                                       << QStringList{"height: 34px", "font-size: 32px"};
}

void TestStyleSheets::declarationsAsWritten()
{
    QFETCH(QString, path);
    QFETCH(QString, selector);
    QFETCH(QStringList, declarations);

    const QList<Rule> all = rules(readSheet(path));
    // Takes the first rule with exactly this selector; a later duplicate would not be looked at.
    auto it = std::find_if(all.begin(), all.end(), [&](const Rule &r) { return r.selector == selector; });
    QVERIFY2(it != all.end(), qPrintable(selector));
    QStringList sorted = it->declarations;
    QStringList expected = declarations;
    // Both lists are sorted as copies, so this comparison ignores declaration order. The check
    // below still reads the unsorted list.
    sorted.sort();
    expected.sort();
    QCOMPARE(sorted, expected);
    // The weight of a sized rule follows the size only in the About box rules.
    if (it->declarations.contains(QStringLiteral("font: bold")) && it->declarations.size() > 1)
        QCOMPARE(it->declarations.indexOf(QStringLiteral("font: bold")) == 0,
                 !selector.startsWith(QLatin1String("DialogAbout")));
}

void TestStyleSheets::pageLabels_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");

    // Two rows per table entry, one for each sheet's size.
    for (const LabelStyle &l : labelStyles) {
        QTest::addRow("qvga %s", l.name) << qvgaPath << QString::fromLatin1(l.name) << l.qvga << l.bold
                                          << QColor(QLatin1String(l.colour));
        QTest::addRow("vga %s", l.name) << vgaPath << QString::fromLatin1(l.name) << l.vga << l.bold
                                         << QColor(QLatin1String(l.colour));
    }
}

void TestStyleSheets::pageLabels()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);

    // The sheet is set application-wide before the widgets exist, so polishing picks it up.
    qApp->setStyleSheet(readSheet(path));
    QWidget page;
    // Label selectors name no ancestor. The data labels still sit under a page named like the
    // application's data page; the rest sit under a name no rule uses.
    page.setObjectName(name.startsWith(QLatin1String("data")) ? QStringLiteral("dataTlo") : QStringLiteral("page"));
    QLabel label(QStringLiteral("12.345 V"), &page);
    label.setObjectName(name);
    // ensurePolished() resolves the style without showing the label.
    label.ensurePolished();

    // For example, dataVoltage on vga must come out as 44 px, bold and QColor("#00fc00").
    QCOMPARE(label.font().pixelSize(), pixelSize);
    QCOMPARE(isBold(&label), bold);
    // Colours are compared as values, so spellings such as "#f00" or "cyan" in the table match
    // whatever the palette holds.
    QCOMPARE(textColour(&label), colour);
}

void TestStyleSheets::pageBackgroundsAreBlack_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("black");

    for (const QString &path : {qvgaPath, vgaPath}) {
        const char *sheet = path == vgaPath ? "vga" : "qvga";
        for (const char *name : {"dataTlo", "graphTlo", "balancerTlo", "voltageTlo"})
            QTest::addRow("%s %s", sheet, name) << path << QString::fromLatin1(name) << true;
        // No rule names tabData, so its background must stay something other than black.
        QTest::addRow("%s mainTabWidget page", sheet) << path << QStringLiteral("tabData") << false;
    }
}

void TestStyleSheets::pageBackgroundsAreBlack()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, black);

    qApp->setStyleSheet(readSheet(path));
    QWidget background;
    background.setObjectName(name);
    // At this size, pixel (5,5) lies well clear of the label moved to (30,20). The styled label is
    // still part of the grab.
    background.resize(40, 30);
    QLabel label(QStringLiteral("x"), &background);
    label.setObjectName(QStringLiteral("dataVoltage"));
    label.move(30, 20);
    // grab() renders the widget even though it is never shown.
    const QImage image = background.grab().toImage();
    // The pixel must be exactly qRgb(0, 0, 0) for the black rows and anything else for the false
    // row.
    QCOMPARE(image.pixel(5, 5) == qRgb(0, 0, 0), black);
}

void TestStyleSheets::trendLabelMinimumHeight_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("minimumHeight");

    for (const char *picture : {":/icons/wgore.png", ":/icons/wdol.png", ":/icons/wnic.png"}) {
        QTest::addRow("qvga %s", picture) << qvgaPath << QString::fromLatin1(picture) << 18;
        QTest::addRow("vga %s", picture) << vgaPath << QString::fromLatin1(picture) << 28;
    }
}

void TestStyleSheets::trendLabelMinimumHeight()
{
    QFETCH(QString, path);
    QFETCH(QString, picture);
    QFETCH(int, minimumHeight);

    qApp->setStyleSheet(readSheet(path));
    QWidget page;
    // No spacing, no margins and a stretch below, so the label's height comes from its own hints
    // and not from the layout.
    auto *layout = new QVBoxLayout(&page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("graphVoltageDelta"));
    label->setPixmap(QPixmap(picture));
    layout->addWidget(label);
    layout->addStretch();
    page.resize(100, 200);
    // Shown and exposed so the layout has sized the label before its height is read.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // The min-height declaration sets minimumHeight directly: 18 on qvga, 28 on vga.
    QCOMPARE(label->minimumHeight(), minimumHeight);
    QVERIFY(label->height() >= minimumHeight);
    // Only the height is styled: no font and no colour rule reaches it.
    QCOMPARE(isBold(label), false);
    QCOMPARE(label->font().pixelSize(), defaultFont<QLabel>().pixelSize());
}

void TestStyleSheets::cellLabelsByDynamicProperty_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pixelSize");

    QTest::newRow("qvga") << qvgaPath << 11;
    QTest::newRow("vga") << vgaPath << 22;
}

void TestStyleSheets::cellLabelsByDynamicProperty()
{
    QFETCH(QString, path);
    QFETCH(int, pixelSize);

    qApp->setStyleSheet(readSheet(path));
    QWidget page;
    page.setObjectName(QStringLiteral("voltageTlo"));
    QLabel cell(QStringLiteral("3.345"), &page);
    // No rule names either object name, so only the property can select these labels.
    cell.setObjectName(QStringLiteral("voltageVol7"));
    // Set before polishing, because polishing is what evaluates [voltageVol="true"] against the
    // property's text form: true gives "true", false gives "false".
    cell.setProperty("voltageVol", true);
    QLabel plain(QStringLiteral("3.345"), &page);
    plain.setObjectName(QStringLiteral("voltageVol8"));
    plain.setProperty("voltageVol", false);
    cell.ensurePolished();
    plain.ensurePolished();

    // The voltageVol rule's size: 11 px on qvga, 22 px on vga.
    QCOMPARE(cell.font().pixelSize(), pixelSize);
    QVERIFY(isBold(&cell));
    QCOMPARE(textColour(&cell), QColor(Qt::white));
    QVERIFY(!isBold(&plain));
    QCOMPARE(plain.font().pixelSize(), defaultFont<QLabel>().pixelSize());
}

void TestStyleSheets::settingsDialog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("styled");

    QTest::newRow("qvga") << qvgaPath << false;
    QTest::newRow("vga") << vgaPath << true;
}

void TestStyleSheets::settingsDialog()
{
    QFETCH(QString, path);
    QFETCH(bool, styled);

    // Baselines come from unparented widgets, which no rule in either sheet reaches.
    const QFont labelFont = defaultFont<QLabel>();
    const QFont comboFont = defaultFont<QComboBox>();
    const QFont checkFont = defaultFont<QCheckBox>();
    const QFont listFont = defaultFont<QListWidget>();
    int defaultComboHeight;
    {
        QComboBox combo;
        // Same item as the dialog's combo box, so the two size hints are comparable.
        combo.addItem(QStringLiteral("COM2"));
        defaultComboHeight = combo.sizeHint().height();
    }

    qApp->setStyleSheet(readSheet(path));
    DialogSettings dialog;
    // Parented to the dialog so the descendant selectors "DialogSettings QLabel" and the like can
    // match.
    auto *label = new QLabel(QStringLiteral("Port"), &dialog);
    auto *combo = new QComboBox(&dialog);
    combo->addItem(QStringLiteral("COM2"));
    auto *check = new QCheckBox(QStringLiteral("Demo mode"), &dialog);
    auto *list = new QListWidget(&dialog);
    list->addItem(QStringLiteral("Charge 4xLiFe"));
    for (QWidget *w : std::initializer_list<QWidget *>{label, combo, check, list})
        w->ensurePolished();

    if (styled) {
        for (QWidget *w : std::initializer_list<QWidget *>{label, combo, check, list}) {
            QCOMPARE(w->font().pixelSize(), 32);
            // The check box rule declares "font: normal" and the other three rules declare no
            // weight, so none of the four may be bold.
            QVERIFY(!isBold(w));
        }
        // The framework adds the base style's frame to the declared height.
        QWidget reference;
        reference.setStyleSheet(QStringLiteral("QComboBox, QCheckBox { height: 34px; font-size: 32px; }"));
        QComboBox refCombo(&reference);
        refCombo.addItem(QStringLiteral("COM2"));
        QCheckBox refCheck(QStringLiteral("Demo mode"), &reference);
        // The reference repeats the sheet's declarations in a widget-level sheet, so the expected
        // hint includes whatever frame the current base style adds.
        QCOMPARE(combo->sizeHint().height(), refCombo.sizeHint().height());
        QCOMPARE(check->sizeHint().height(), refCheck.sizeHint().height());
        QVERIFY(combo->sizeHint().height() < 34 + 10);
    } else {
        // The qvga sheet has no DialogSettings rules, so fonts and combo height must equal the
        // unstyled ones.
        QCOMPARE(label->font(), labelFont);
        QCOMPARE(combo->font(), comboFont);
        QCOMPARE(check->font(), checkFont);
        QCOMPARE(list->font(), listFont);
        QCOMPARE(combo->sizeHint().height(), defaultComboHeight);
    }
}

void TestStyleSheets::aboutDialog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("labelSize");
    QTest::addColumn<int>("versionSize");

    // When the default font is sized in points, pixelSize() is -1 and the qvga row carries that
    // value. The test body then compares point sizes instead.
    const int defaultSize = defaultFont<QLabel>().pixelSize();
    QTest::newRow("qvga") << qvgaPath << defaultSize << defaultSize;
    QTest::newRow("vga") << vgaPath << 38 << 34;
}

void TestStyleSheets::aboutDialog()
{
    QFETCH(QString, path);
    QFETCH(int, labelSize);
    QFETCH(int, versionSize);

    qApp->setStyleSheet(readSheet(path));
    DialogAbout dialog;
    auto *text = new QLabel(QStringLiteral("Zentor 3"), &dialog);
    // No rule names aboutText, so it gets the general "DialogAbout QLabel" rule. aboutVersion also
    // matches "DialogAbout QLabel#aboutVersion", which is more specific and wins: 34 px instead of
    // 38 on vga.
    text->setObjectName(QStringLiteral("aboutText"));
    auto *version = new QLabel(QStringLiteral("1.0"), &dialog);
    version->setObjectName(QStringLiteral("aboutVersion"));
    text->ensurePolished();
    version->ensurePolished();

    // Both sheets make every About label bold, even the qvga one that leaves the size alone.
    QVERIFY(isBold(text));
    QVERIFY(isBold(version));
    QCOMPARE(text->font().pixelSize(), labelSize);
    QCOMPARE(version->font().pixelSize(), versionSize);
    if (labelSize < 0)
        QCOMPARE(text->font().pointSizeF(), defaultFont<QLabel>().pointSizeF());
}

void TestStyleSheets::unselectedWidgetsKeepTheDefaultLook_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("qvga") << qvgaPath;
    QTest::newRow("vga") << vgaPath;
}

void TestStyleSheets::unselectedWidgetsKeepTheDefaultLook()
{
    QFETCH(QString, path);

    // Font and colour baselines are taken before the sheet is applied.
    const QFont font = defaultFont<QLabel>();
    QColor colour;
    {
        QLabel l;
        l.ensurePolished();
        colour = textColour(&l);
    }
    qApp->setStyleSheet(readSheet(path));
    // A plain QWidget window, not a dialog, so the dialog rules find no ancestor to match.
    QWidget window;
    QLabel status(QStringLiteral("Not connected."), &window);
    status.setObjectName(QStringLiteral("statusLabel"));
    // A label of a page that no rule names, and a label outside the dialogs.
    QLabel other(QStringLiteral("x"), &window);
    // ID selectors match the whole object name, so "dataVoltageUnit" is not caught by the
    // QLabel#dataVoltage rule.
    other.setObjectName(QStringLiteral("dataVoltageUnit"));
    for (QLabel *l : {&status, &other}) {
        l->ensurePolished();
        QCOMPARE(l->font(), font);
        QCOMPARE(textColour(l), colour);
    }
}

QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
