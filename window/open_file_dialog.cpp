// GetOpenFileName: Qt's own file dialog, run modally while the program's windows go on
// receiving their messages, and the checks every chosen path passes, typed or queued.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include <cstring>

#include "window/call_trace.h"
#include "window/layer_state.h"
#include "window/text_conversion.h"
#include "window/window_testing.h"
#include "window/window_widgets.h"

namespace mirelbok {
namespace window_layer {
namespace {

// A filter list is pairs of strings ended by an empty one; a list this long has lost its
// end, and reading stops rather than running on through memory.
constexpr int kMaxFilterPairs = 64;

struct FilterPair {
    std::string description;
    std::vector<std::string> patterns;
};

std::vector<FilterPair> ReadFilters(const char* list) {
    std::vector<FilterPair> filters;
    if (!list) return filters;
    while (*list && filters.size() < kMaxFilterPairs) {
        FilterPair pair;
        pair.description = list;
        list += pair.description.size() + 1;
        if (!*list) break;  // a description without its pattern ends the list
        const std::string patterns = list;
        list += patterns.size() + 1;
        std::size_t start = 0;
        while (start <= patterns.size()) {
            std::size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            if (end > start) pair.patterns.push_back(patterns.substr(start, end - start));
            start = end + 1;
        }
        filters.push_back(std::move(pair));
    }
    return filters;
}

// Names match their patterns whatever the case of their letters, as they did on the
// file systems the patterns were written for; "*.*" meant every file there.
QString QtPattern(const std::string& pattern) {
    if (pattern == "*.*") return QStringLiteral("*");
    QString result;
    for (char c : pattern) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
            const char lower = static_cast<char>(c | 0x20);
            const char upper = static_cast<char>(lower - 32);
            result += QLatin1Char('[');
            result += QLatin1Char(upper);
            result += QLatin1Char(lower);
            result += QLatin1Char(']');
        } else {
            result += QLatin1Char(c);
        }
    }
    return result;
}

// The pair shown first, 1-based: the record's when it names one, else the first.
int FirstFilterIndex(const OPENFILENAME& record, std::size_t filterCount) {
    if (filterCount == 0) return 0;
    if (record.nFilterIndex >= 1 && record.nFilterIndex <= filterCount)
        return static_cast<int>(record.nFilterIndex);
    return 1;
}

// Where the dialog opens, and the name it offers there.
struct StartingPoint {
    QString directory;
    QString fileName;
};

StartingPoint StartingPointOf(const OPENFILENAME& record) {
    StartingPoint start;
    start.directory = QDir::currentPath();
    if (record.lpstrInitialDir && *record.lpstrInitialDir &&
        QFileInfo(FromFileSystemText(record.lpstrInitialDir)).isDir())
        start.directory = QFileInfo(FromFileSystemText(record.lpstrInitialDir)).absoluteFilePath();
    if (record.lpstrFile && record.nMaxFile > 0) {
        const std::size_t length = strnlen(record.lpstrFile, record.nMaxFile);
        const QString initial = FromFileSystemText(std::string_view(record.lpstrFile, length));
        if (!initial.isEmpty()) {
            const QFileInfo info(QDir(start.directory), initial);
            if (initial.contains(QLatin1Char('/')) && info.dir().exists()) {
                start.directory = info.absolutePath();
                start.fileName = info.fileName();
            } else {
                start.fileName = initial;
            }
        }
    }
    return start;
}

// A file of this name in the folder, its letters' case aside as on the file systems the
// program was written for; the exact name first.
std::optional<QString> FindIgnoringCase(const QDir& folder, const QString& name) {
    if (QFileInfo(folder, name).isFile()) return name;
    const QStringList found = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : found)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return std::nullopt;
}

// The full path a chosen name stands for, or nullopt when the record's flags refuse it.
std::optional<QString> CheckChosenPath(const QString& chosen, const QString& directory,
                                       const OPENFILENAME& record) {
    if (chosen.isEmpty()) return std::nullopt;
    QString path = QDir::cleanPath(QDir(directory).absoluteFilePath(chosen));
    QFileInfo info(path);
    if (info.isDir()) return std::nullopt;
    if (record.lpstrDefExt && *record.lpstrDefExt && !info.fileName().contains(QLatin1Char('.'))) {
        const QString extended =
            info.fileName() + QLatin1Char('.') + FromFileSystemText(record.lpstrDefExt);
        if (std::optional<QString> found = FindIgnoringCase(info.dir(), extended))
            path = info.dir().absoluteFilePath(*found);
    }
    info = QFileInfo(path);
    if ((record.Flags & OFN_FILEMUSTEXIST) && !info.isFile()) return std::nullopt;
    if ((record.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !info.dir().exists())
        return std::nullopt;
    return path;
}

// Writes the path back; false, with the record untouched, when it does not fit.
bool WriteBack(OPENFILENAME& record, const QString& path, int filterIndex) {
    const std::string bytes = path.toStdString();
    if (!record.lpstrFile || bytes.size() >= record.nMaxFile) return false;
    std::memcpy(record.lpstrFile, bytes.c_str(), bytes.size() + 1);
    const std::size_t slash = bytes.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = bytes.rfind('.');
    // Without an extension the offset names the terminating zero.
    const std::size_t extensionAt =
        dot == std::string::npos || dot < nameAt ? bytes.size() : dot + 1;
    record.nFileOffset = static_cast<WORD>(std::min<std::size_t>(nameAt, 0xFFFF));
    record.nFileExtension = static_cast<WORD>(std::min<std::size_t>(extensionAt, 0xFFFF));
    if (record.lpstrFileTitle && record.nMaxFileTitle > bytes.size() - nameAt)
        std::memcpy(record.lpstrFileTitle, bytes.c_str() + nameAt, bytes.size() - nameAt + 1);
    if (filterIndex > 0) record.nFilterIndex = static_cast<DWORD>(filterIndex);
    return true;
}

class OpenDialog : public QFileDialog {
public:
    OpenDialog(QWidget* parent, const OPENFILENAME& record) : QFileDialog(parent), record_(record) {}

    std::optional<QString> chosen;
    int chosenFilter = 0;

    QComboBox* filterBox() const { return findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); }
    QLineEdit* nameBox() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() != 1) return;
        if (QFileInfo(files.first()).isDir()) {
            QFileDialog::accept();  // opens the folder
            return;
        }
        std::optional<QString> path = CheckChosenPath(files.first(), directory().absolutePath(), record_);
        if (!path) return;  // the dialog stays, as it does for a name it cannot open
        chosen = path;
        chosenFilter = filterBox() ? filterBox()->currentIndex() + 1 : 0;
        QDialog::accept();
    }

private:
    const OPENFILENAME& record_;
};

std::deque<std::optional<std::string>>& QueuedAnswers() {
    static std::deque<std::optional<std::string>> answers;
    return answers;
}

std::optional<OpenFileDialogScript>& NextScript() {
    static std::optional<OpenFileDialogScript> script;
    return script;
}

void Describe(OpenDialog& dialog, OpenFileDialogView& view) {
    view.title = dialog.windowTitle().toStdString();
    view.filterTexts.clear();
    if (QComboBox* box = dialog.filterBox()) {
        for (int i = 0; i < box->count(); ++i) view.filterTexts.push_back(box->itemText(i).toStdString());
        view.filterIndex = box->currentIndex() + 1;
    }
    view.directory = dialog.directory().absolutePath().toStdString();
    view.fileName = dialog.nameBox() ? dialog.nameBox()->text().toStdString() : "";
    view.existingFilesOnly = dialog.fileMode() == QFileDialog::ExistingFile;
}

// Picks a line of the file-type box as a person does, so that the dialog's own reaction
// (listing the files of that filter) follows.
void PickFilter(OpenDialog& dialog, int index) {
    QComboBox* box = dialog.filterBox();
    if (!box || index < 0 || index >= box->count()) return;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void RunScript(OpenDialog& dialog, OpenFileDialogScript& script) {
    if (script.view) Describe(dialog, *script.view);
    if (script.filterIndex >= 1) PickFilter(dialog, static_cast<int>(script.filterIndex) - 1);
    if (!script.fileName) {
        dialog.reject();
        return;
    }
    if (QLineEdit* name = dialog.nameBox()) name->setText(FromFileSystemText(*script.fileName));
    dialog.accept();
    if (script.view) script.view->refused = dialog.isVisible();
    if (dialog.isVisible()) dialog.reject();
}

}  // namespace
}  // namespace window_layer

using namespace window_layer;

void QueueOpenFileNameAnswer(std::optional<std::string> path) {
    QueuedAnswers().push_back(std::move(path));
}

void ScriptNextOpenFileDialog(OpenFileDialogScript script) {
    NextScript() = script;
}

BOOL GetOpenFileName(OPENFILENAME* record) {
    if (!record) return 0;
    TracedCall trace("GetOpenFileName",
                     {record->hwndOwner, record->nFilterIndex,
                      record->lpstrFile ? std::string(record->lpstrFile,
                                                      strnlen(record->lpstrFile, record->nMaxFile))
                                        : std::string("null"),
                      record->nMaxFile, record->Flags});
    const std::vector<FilterPair> filters = ReadFilters(record->lpstrFilter);
    const int firstFilter = FirstFilterIndex(*record, filters.size());
    const StartingPoint start = StartingPointOf(*record);

    if (!QueuedAnswers().empty()) {
        std::optional<std::string> answer = std::move(QueuedAnswers().front());
        QueuedAnswers().pop_front();
        if (!answer) return trace.result(0);
        std::optional<QString> path = CheckChosenPath(FromFileSystemText(*answer), start.directory, *record);
        if (!path || !WriteBack(*record, *path, firstFilter)) return trace.result(0);
        return trace.result(1);
    }

    EnsureApplication();
    Window* owner = FindWindow(record->hwndOwner);
    QPointer<OpenDialog> dialog = new OpenDialog(owner ? owner->frame.data() : nullptr, *record);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own check of existence cannot try the default extension first.
    const bool defaultExtension = record->lpstrDefExt && *record->lpstrDefExt;
    dialog->setFileMode((record->Flags & OFN_FILEMUSTEXIST) && !defaultExtension
                            ? QFileDialog::ExistingFile
                            : QFileDialog::AnyFile);
    dialog->setWindowTitle(record->lpstrTitle ? FromCodePage932(record->lpstrTitle)
                                              : QStringLiteral("Open"));
    QStringList qtFilters;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        QStringList patterns;
        for (const std::string& pattern : filters[i].patterns) patterns << QtPattern(pattern);
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // Qt reads the patterns from the parentheses; the name before them is a stand-in
        // that the file-type box then replaces with the description as it stands.
        qtFilters << QStringLiteral("Filter%1 (%2)").arg(i + 1).arg(patterns.join(QLatin1Char(' ')));
    }
    if (!qtFilters.isEmpty()) dialog->setNameFilters(qtFilters);
    // Qt finds a filter to select by the text it put in the box: select before the texts
    // change.
    if (firstFilter > 0) dialog->selectNameFilter(qtFilters.at(firstFilter - 1));
    if (QComboBox* box = dialog->filterBox())
        for (int i = 0; i < box->count() && i < static_cast<int>(filters.size()); ++i)
            box->setItemText(i, FromCodePage932(filters[static_cast<std::size_t>(i)].description));
    dialog->setDirectory(start.directory);
    if (!start.fileName.isEmpty()) dialog->selectFile(start.fileName);
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    bool finished = false;
    QObject::connect(dialog, &QDialog::finished, dialog, [&finished] { finished = true; });
    dialog->open();
    std::optional<OpenFileDialogScript> script = NextScript();
    NextScript().reset();
    // The dialog's own loop: the program's windows keep receiving their messages, painting
    // among them, while the person chooses.
    while (dialog && !finished) {
        const int dispatched = DispatchPending(0);
        if (!dialog || finished) break;
        if (script) {  // a scripted person acts once what was waiting has been handled
            RunScript(*dialog, *script);
            script.reset();
            continue;
        }
        if (dispatched == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!dialog) return trace.result(0);  // its owner was destroyed meanwhile
    std::optional<QString> chosen = dialog->result() == QDialog::Accepted ? dialog->chosen : std::nullopt;
    const int chosenFilter = dialog->chosenFilter;
    delete dialog.data();
    if (!chosen || !WriteBack(*record, *chosen, chosenFilter > 0 ? chosenFilter : firstFilter))
        return trace.result(0);
    return trace.result(1);
}

}  // namespace mirelbok
