/*
 * Builds the HTML of the About box and the dialog that shows it. Text fills the head template with
 * version, build, the running Qt version and the escaped licence text, then appends the Qt notice
 * chosen at compile time and the library notices. The constructor shows that HTML in a text
 * browser above a Close button.
 */
#include "gui/about_box.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtGlobal>

#include "gui/about_texts.h"  // generated: version, build, licence text

namespace sylvora {

namespace {

constexpr const char* kAboutTitle = "About Sylvora";
// %1 to %4 are filled in order by Text; the licence sits in <pre> so its line breaks stay.
constexpr const char* kAboutHead =
    "<h2>Sylvora</h2>"
    "<p>Plants autogen trees on photographic flight-simulator scenery.</p>"
    "<p>Version %1<br>Build %2, Qt %3</p>"
    "<h3>Licence</h3>"
    "<p>Sylvora is free software under the MIT licence:</p><pre>%4</pre>"
    "<h3>Third-party notices</h3>";

#ifdef QT_STATIC
// Qt is inside the program (the Windows build): what the LGPL asks of a static link.
constexpr const char* kQtNotice =
    "<p><b>Qt 6</b> (Core, Gui, Widgets), under the GNU Lesser General Public License "
    "version 3 (LGPL-3.0), built from Debian's qt6-base source and linked statically. "
    "You may relink Sylvora with a Qt of your own: Sylvora's sources build Qt for "
    "Windows with <tt>scripts/qt-mingw.sh</tt> and the program with "
    "<tt>scripts/windows-test.sh</tt> (or link the window's object files with your "
    "Qt). The licence texts and Qt's copyright list are in the <tt>licenses</tt> folder "
    "of the installation.</p>";
#else
// Used when QT_STATIC is not defined, that is when Qt is linked as shared libraries.
constexpr const char* kQtNotice =
    "<p><b>Qt 6</b> (Core, Gui, Widgets), under the GNU Lesser General Public License "
    "version 3 (LGPL-3.0), used as the system's shared libraries: replacing them with "
    "another build of the same Qt version changes the Qt that Sylvora runs with.</p>";
#endif

constexpr const char* kLibraryNotices =
    "<p><b>stb_image_write</b> by Sean Barrett, public domain or MIT licence: writes "
    "the PNG pictures.</p>"
    "<p><b>CLI11</b>, BSD 3-Clause licence: the command line's options.</p>"
    "<p><b>nlohmann/json</b> by Niels Lohmann, MIT licence: the command line's JSON and "
    "the GeoJSON vector layers.</p>"
    "<p><b>libosmium</b> and <b>protozero</b> by Jochen Topf, Boost Software License 1.0 "
    "and BSD 2-Clause licence: the OpenStreetMap vector layers.</p>"
    "<p><b>Boost</b> (Geometry's R-tree), Boost Software License 1.0: the vector layers' "
    "index.</p>"
    "<p><b>zlib</b> by Jean-loup Gailly and Mark Adler, zlib licence, and <b>Expat</b>, MIT "
    "licence: compressed and XML OpenStreetMap files.</p>"
    "<p><b>MinGW-w64</b> runtime (Windows build), under the Zope Public License, MIT "
    "and public-domain terms, and the <b>GCC</b> runtime libraries (libstdc++, libgcc), "
    "under GPL-3.0 with the GCC Runtime Library Exception, which lets programs built "
    "with GCC carry them under any licence.</p>";

// Initial size in pixels; the dialog can still be resized.
constexpr int kAboutWidth = 560;
constexpr int kAboutHeight = 520;

}  // namespace

QString AboutBox::Text() {
    // The template and notices are read as Latin-1; the licence is read as UTF-8 and escaped so
    // '<' and '&' show as text. The multi-argument arg replaces all four placeholders in one pass,
    // so a '%' in an inserted value is not taken for a later placeholder. qVersion gives the Qt
    // the program runs with.
    return QString::fromLatin1(kAboutHead)
               .arg(QString::fromLatin1(about::kVersion), QString::fromLatin1(about::kBuild),
                    QString::fromLatin1(qVersion()),
                    QString::fromUtf8(about::kLicenceText).toHtmlEscaped()) +
           QString::fromLatin1(kQtNotice) + QString::fromLatin1(kLibraryNotices);
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromLatin1(kAboutTitle));
    resize(kAboutWidth, kAboutHeight);
    auto* layout = new QVBoxLayout(this);
    // Parented to the dialog, which deletes it with itself.
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("AboutText"));
    text_->setHtml(Text());
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected, and reject closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace sylvora
