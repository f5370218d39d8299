#include "window/formnewlink.h"

#include "controls/treeview.h"
#include "platform/platform.h"
#include "window/module1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace pelto {

namespace {
FormNewLink::FolderChooser g_chooser;
} // namespace

QString LinkCheck::warning() const {
    switch (refusal) {
    case NoSuchPath:
        return QStringLiteral("No such path.");
    case PathExists:
        return QStringLiteral("Path already exists.");
    case NameExists:
        return QStringLiteral("Name already exists.");
    case Accepted:
        break;
    }
    return {};
}

LinkCheck checkNewLink(QString name, QString path, const QString& base, TreeView* links) {
    LinkCheck check;
    if (path.isEmpty()) {
        if (!name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
        path = name;
    }
    if (name.isEmpty()) name = path;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    if (path.startsWith(QLatin1String("~/"))) {
        path = QDir::homePath() + path.mid(1);
    } else if (!path.startsWith(QLatin1Char('/'))) {
        path = base.endsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
    }
    path = QDir::cleanPath(path);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    if (!folderCanBeEntered(path)) {
        check.refusal = LinkCheck::NoSuchPath;
        return check;
    }
    check.folder = path;
    const QString key = QStringLiteral("0|") + path;
    if (Module1::NodeExists(links, key)) {
        check.refusal = LinkCheck::PathExists;
        return check;
    }
    // The name check: the names of the links, case regarded.
    for (Node n = links->Nodes.Count() ? links->Nodes(1) : Node(); n; n = n.Next()) {
        if (n.Text() == name) {
            check.refusal = LinkCheck::NameExists;
            return check;
        }
    }
    check.link = {name, key};
    return check;
}

void FormNewLink::setFolderChooser(FolderChooser chooser) {
    g_chooser = std::move(chooser);
}

// The dialog is a window of its own, so that disabling the main window while
// it is open does not disable it too; it stays in front of the main window.
FormNewLink::FormNewLink(QWidget* owner, TreeView* links)
    : QDialog(nullptr), m_owner(owner), m_links(links), m_baseFolder(currentFolder()) {
    setObjectName(QStringLiteral("FormNewLink"));
    setWindowTitle(QStringLiteral("New Link"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(owner->windowIcon());
    setFixedSize(twipsToPixelsX(5745), twipsToPixelsY(2145));
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    setTwipsGeometry(Frame1, 0, 0, 4575, 2055);
    LabelName = new QLabel(QStringLiteral("Name"), Frame1);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->move(twipsToPixelsX(120), twipsToPixelsY(240));
    LabelPath = new QLabel(QStringLiteral("Path"), Frame1);
    LabelPath->setObjectName(QStringLiteral("LabelPath"));
    LabelPath->move(twipsToPixelsX(120), twipsToPixelsY(960));
    TextName = new QLineEdit(Frame1);
    TextName->setObjectName(QStringLiteral("TextName"));
    TextName->setAccessibleName(QStringLiteral("Name"));
    setTwipsGeometry(TextName, 120, 480, 4335, 285);
    TextPath = new QLineEdit(Frame1);
    TextPath->setObjectName(QStringLiteral("TextPath"));
    TextPath->setAccessibleName(QStringLiteral("Path"));
    setTwipsGeometry(TextPath, 120, 1200, 3375, 285);
    BrowseButton = new QPushButton(QStringLiteral("Browse..."), Frame1);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setAutoDefault(false);
    setTwipsGeometry(BrowseButton, 3555, 1170, 900, 345);
    CheckKeep = new QCheckBox(QStringLiteral("Keep this link"), Frame1);
    CheckKeep->setObjectName(QStringLiteral("CheckKeep"));
    CheckKeep->setToolTip(
        QStringLiteral("Kept links come back at the next start (Persistent in the tree's menu)."));
    setTwipsGeometry(CheckKeep, 120, 1605, 4335, 330);
    CheckKeep->resize(CheckKeep->sizeHint().width(), CheckKeep->height()); // a click beside misses
    LabelName->setBuddy(TextName);
    LabelPath->setBuddy(TextPath);
    OKButton = new QPushButton(QStringLiteral("ok"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    setTwipsGeometry(OKButton, 4680, 120, 975, 375);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton = new QPushButton(QStringLiteral("cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    setTwipsGeometry(CancelButton, 4680, 600, 975, 375);
    setTabOrder(TextName, TextPath);
    setTabOrder(TextPath, BrowseButton);
    setTabOrder(BrowseButton, CheckKeep);
    setTabOrder(CheckKeep, OKButton);
    setTabOrder(OKButton, CancelButton);
    // Load: nothing typed yet.
    OKButton->setEnabled(false);
    connect(TextName, &QLineEdit::textChanged, this, &FormNewLink::textChanged);
    connect(TextPath, &QLineEdit::textChanged, this, &FormNewLink::textChanged);
    connect(OKButton, &QPushButton::clicked, this, &FormNewLink::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &FormNewLink::CancelButton_Click);
    connect(BrowseButton, &QPushButton::clicked, this, &FormNewLink::BrowseButton_Click);
}

void FormNewLink::textChanged() {
    OKButton->setEnabled(!TextName->text().isEmpty() || !TextPath->text().isEmpty());
}

void FormNewLink::reject() {
    CancelButton_Click();
}

void FormNewLink::closeEvent(QCloseEvent* e) {
    // The close box and the window manager's close answer as cancel does.
    if (isVisible()) CancelButton_Click();
    e->ignore();
}

void FormNewLink::showEvent(QShowEvent* e) {
    // Centred on the window that waits for the answer.
    QDialog::showEvent(e);
    centreOnOwner();
}

void FormNewLink::centreOnOwner() {
    const QRect owner = m_owner->frameGeometry();
    const QSize outer = frameGeometry().size();
    move(owner.left() + (owner.width() - outer.width()) / 2,
         owner.top() + (owner.height() - outer.height()) / 2);
}

// The folder the path box names, as ok reads it, if it is one; else empty.
QString FormNewLink::typedFolder() const {
    QString path = TextPath->text().trimmed();
    if (path.isEmpty()) return {};
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = m_baseFolder + QLatin1Char('/') + path;
    const QFileInfo info(path);
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

void FormNewLink::BrowseButton_Click() {
    QString start = typedFolder();
    if (start.isEmpty()) start = QDir::homePath();
    const QString chosen =
        g_chooser
            ? g_chooser(this, start)
            : QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a folder"), start);
    if (chosen.isEmpty()) return;
    TextPath->setText(chosen);
    // An empty name becomes the folder's own, as from a node of the tree.
    if (TextName->text().isEmpty()) TextName->setText(QDir(chosen).dirName());
    TextPath->setFocus(Qt::OtherFocusReason);
}

std::optional<NewLink> FormNewLink::ask() {
    QPointer<FormNewLink> self(this);
    QWidget* owner = m_owner;
    m_answer.reset();
    owner->setEnabled(false);
    show();
    centreOnOwner(); // again, with the frame the window manager gave it
    if (windowHandle() && owner->windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    raise();
    activateWindow();
    TextName->setFocus(Qt::OtherFocusReason);
    TextName->selectAll();
    // Wait for ok or cancel: the dialog's handlers, the timers and repaints
    // run meanwhile, and no CPU is used.
    while (self && !owner->isEnabled()) {
        QEventLoop wait;
        connect(this, &FormNewLink::answered, &wait, &QEventLoop::quit);
        connect(this, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    owner->setEnabled(true);
    if (!self) return std::nullopt;
    return m_answer;
}

void FormNewLink::answerWith(std::optional<NewLink> answer) {
    m_answer = std::move(answer);
    m_owner->setEnabled(true);
    hide();
    Q_EMIT answered();
}

void FormNewLink::CancelButton_Click() {
    answerWith(std::nullopt);
}

void FormNewLink::warn(const QString& text, QLineEdit* focus) {
    showMessage(text, QStringLiteral("Warning"));
    focus->setFocus(Qt::OtherFocusReason);
    focus->deselect();
}

void FormNewLink::OKButton_Click() {
    if (!OKButton->isEnabled()) return;
    const LinkCheck check = checkNewLink(TextName->text(), TextPath->text(), m_baseFolder, m_links);
    // A folder the path named is where the next relative path lies, even
    // when a later check refuses the link.
    if (!check.folder.isEmpty()) m_baseFolder = check.folder;
    // The focus goes to the path box, or to the name box when the path box
    // is empty; for a taken name the other way round.
    QLineEdit* path = TextPath->text().isEmpty() ? TextName : TextPath;
    QLineEdit* name = TextName->text().isEmpty() ? TextPath : TextName;
    switch (check.refusal) {
    case LinkCheck::NoSuchPath:
    case LinkCheck::PathExists:
        warn(check.warning(), path);
        return;
    case LinkCheck::NameExists:
        warn(check.warning(), name);
        return;
    case LinkCheck::Accepted:
        break;
    }
    NewLink link = check.link;
    link.keep = CheckKeep->isChecked();
    answerWith(link);
}

} // namespace pelto
