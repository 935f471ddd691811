/*
 * Runs one glimdb command on the data files of a base and turns its outcome into exit status 0 or
 * 1. Run splits the arguments into words and options, then hands them to the function of the verb.
 * Listing, inserting and deleting go through a DataFile, which keeps one file open over BTRCALL,
 * while check and accept rely on the record manager's own checking functions. Bytes become
 * readable text in Display, and typed text becomes record bytes in FromPerson. The record manager
 * queues notices on the side: a refused link takes them at once, and Run says those left at the
 * end, which makes even a command that went well answer 1.
 */
#include "tools/glimdb/Glimdb.h"

#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/btrcall.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include "sitedata/CatalogueBTR.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <istream>
#include <map>
#include <ostream>

namespace glimdb {

// Name put in front of the accept lines that a folder check prints for pasting. It can be changed
// from outside; the usage text and the prefix written by Fail stay "glimdb" whatever it holds.
std::string Commande = "glimdb";

namespace {

const char *const kUsage =
    "usage: glimdb create DIR --stations N\n"
    "       glimdb list FILE [--key N]\n"
    "       glimdb insert FILE            (one record a line on standard input)\n"
    "       glimdb delete FILE --key N VALUE\n"
    "       glimdb check FILE|FOLDER\n"
    "       glimdb accept FILE\n"
    "       glimdb --help\n";

const char *const kHelp =
    "\n"
    "  create  makes every data file of a base in DIR, N stations (files that exist are kept)\n"
    "  list    prints the rows of FILE in the order of key N (0 by default), one a line\n"
    "  insert  inserts one record a line read from standard input (padded with blanks)\n"
    "  delete  deletes every row of FILE whose key N is VALUE\n"
    "  check   checks the database of FILE against its key description, or every data file of FOLDER\n"
    "          and its control files\n"
    "  accept  takes out of FILE the marks of transactions that nothing proves whole or that nothing can\n"
    "          finish, once its rows are checked (a file put back alone from an older copy, a damaged\n"
    "          control file); never one its record can still finish, but for one whose undo would lose a\n"
    "          row another program wrote since: finished, keeping that row. Given a control file\n"
    "          (.btrtx2-N) that check names, removes it once no data file that it names holds its mark\n"
    "FILE is a data file's path (GLIMA20.bt6); records are shown and read as UTF-8.\n"
    "list shows a control byte (below 0x20, or 0x7F) as '.' and drops trailing blanks: a row of text\n"
    "reads back through insert unchanged, a row holding binary numbers does not.\n"
    "Exit status 0 when all went well, 1 otherwise.\n";

// Answers the number with its meaning in brackets, or the bare number when the table does not know
// it.
std::string StatusText(int status)
{
    static const std::map<int, const char *> texts = {
        {BTR_INVALID_OPERATION, "invalid operation"},
        {BTR_IO_ERROR, "I/O error"},
        {BTR_FILE_NOT_OPEN, "file not open"},
        {BTR_KEY_NOT_FOUND, "key not found"},
        {BTR_DUPLICATE_KEY, "duplicate key"},
        {BTR_INVALID_KEY_NUMBER, "no such key number"},
        {BTR_INVALID_POSITIONING, "no current record"},
        {BTR_END_OF_FILE, "end of file"},
        {BTR_INVALID_FILE_NAME, "invalid file name"},
        {BTR_FILE_NOT_FOUND, "file not found"},
        {BTR_DISK_FULL, "disk full"},
        {BTR_DATA_BUFFER_TOO_SHORT, "record too short"},
        {BTR_NOT_A_BTRIEVE_FILE, "not a data file of the record manager"},
        {BTR_ACCESS_DENIED, "access denied"},
        {BTR_FILE_EXISTS, "file already exists"},
        {BTR_RECORD_IN_USE, "held by another process"},
        {BTR_FILE_IN_USE, "held by another process"},
    };
    // Tested before the table, which would only say "I/O error" and hide that the file itself is
    // damaged.
    if (status == BTR_IO_ERROR && platform::btrieve::MetDamage())
        return std::to_string(status) + " (damaged file: cut short or overwritten in part, not a failing disk)";
    auto it = texts.find(status);
    return std::to_string(status) + (it != texts.end() ? std::string(" (") + it->second + ")" : std::string());
}

// A record or key for a person: control bytes as '.', then UTF-8.
std::string Display(const std::string &bytes)
{
    std::string shown = bytes;
    // Works on single bytes, before the conversion to UTF-8. Without the unsigned cast, an
    // accented byte such as 0xE9 would be negative where char is signed, pass as below 0x20 and be
    // shown as '.'.
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '.';
    return platform::text::toUtf8(shown);
}

// A line typed by a person, as record bytes (taken as they are when it is
// not UTF-8).
std::string FromPerson(std::string line)
{
    // std::getline leaves the '\r' of a line that ended in CR LF; kept, it would become a byte of
    // the record.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return platform::text::isValidUtf8(line) ? platform::text::fromUtf8(line) : line;
}

// words holds the verb, then the path, then the value for delete. options is keyed by the option's
// full name, dashes included.
struct Command {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
};

// Options may stand anywhere among the words. The argument after --key or --stations is taken as
// its value whatever it looks like, and an option given twice keeps the last value.
bool Parse(const std::vector<std::string> &args, Command &cmd, std::string &error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--key" || a == "--stations") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            cmd.options[a] = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            cmd.words.push_back(a);
        }
    }
    return true;
}

bool ToNumber(const std::string &text, int &value)
{
    // Four digits at most keep std::stoi from overflowing and leave a result from 0 to 9999.
    // "0042" gives 42; "-1", "12345" and an empty text are refused, with value left untouched.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return true;
}

// One open data file through BTRCALL; closed when it goes.
class DataFile {
public:
    // Closes only what open() opened, so a file that was refused sends no B_CLOSE.
    ~DataFile()
    {
        if (open_) {
            uint32_t len = 0;
            BTRCALL(B_CLOSE, block_.data(), nullptr, &len, nullptr, BTR_KEY_BUFFER_SIZE, 0);
        }
    }
    int open(const std::string &path)
    {
        // The description is read first because its record length sizes the buffers here and in
        // call().
        int status = platform::btrieve::ReadFileSpec(path, spec_);
        if (status != BTR_OK)
            return status;
        block_.fill(' ');
        // The closing zero byte counts in key.size(), so the longest path accepted is one byte
        // shorter than BTR_KEY_BUFFER_SIZE.
        std::string key = path + '\0';
        if (key.size() > BTR_KEY_BUFFER_SIZE)
            return BTR_INVALID_FILE_NAME;
        std::string data(static_cast<size_t>(spec_.recordLength), ' ');
        uint32_t len = static_cast<uint32_t>(data.size());
        status = BTRCALL(B_OPEN, block_.data(), data.data(), &len, key.data(), BTR_KEY_BUFFER_SIZE, 0);
        open_ = status == BTR_OK;
        return status;
    }
    // One call with the record in `data` and the key in `key` (255 bytes).
    int call(uint16_t op, std::string &data, std::string &key, int keyNumber)
    {
        // Both strings are brought to full size before their pointers are passed, so a caller may
        // hand in empty ones. What they already hold is kept and padded with blanks; a longer text
        // would be cut here, which is why Insert and Delete check lengths first.
        data.resize(static_cast<size_t>(spec_.recordLength), ' ');
        key.resize(BTR_KEY_BUFFER_SIZE, ' ');
        uint32_t len = static_cast<uint32_t>(data.size());
        return BTRCALL(op, block_.data(), data.data(), &len, key.data(), BTR_KEY_BUFFER_SIZE,
                       static_cast<int8_t>(keyNumber));
    }
    const platform::btrieve::FileSpec &spec() const { return spec_; }

private:
    std::array<char, BTR_POS_BLOCK_SIZE> block_{};
    platform::btrieve::FileSpec spec_;
    bool open_ = false;
};

// "1 row", "3 rows".
std::string Count(int n, const std::string &noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A path as it is from any folder: absolute, its folder's own ".." and "."
// resolved (links kept, but for the folder's own).
std::string Absolute(const std::string &native)
{
    std::error_code ec;
    // When a step fails, the function falls back to the best form it has, the text as given or a
    // path tidied without touching the disk, so it always answers something to print.
    const std::filesystem::path p = std::filesystem::absolute(native, ec);
    if (ec)
        return native;
    if (std::filesystem::is_directory(p, ec)) {
        const std::filesystem::path whole = std::filesystem::canonical(p, ec);
        return ec ? p.lexically_normal().string() : whole.string();
    }
    // Only the parent folder is resolved, so the file itself need not exist, and a file that is a
    // link keeps the link's name. Typed in /srv/a, "../b/X.bt6" gives "/srv/b/X.bt6" when /srv/b
    // is a real folder.
    const std::filesystem::path folder = std::filesystem::canonical(p.parent_path(), ec);
    return ec ? p.lexically_normal().string() : (folder / p.filename()).string();
}

// Always answers 1, so that a caller can report and leave in one return statement.
int Fail(std::ostream &err, const std::string &what)
{
    err << "glimdb: " << what << "\n";
    return 1;
}

// The record manager's notices not yet said, one line each: a transaction
// over several files it could not finish, a link it did not follow.
// Answers whether there was one.
bool SayNotices(std::ostream &err)
{
    std::string notice;
    bool said = false;
    // Each call takes one notice off the queue, so a notice said here is not said again by Run.
    while (BTRTakeNotice(notice)) {
        Fail(err, Display(notice));
        said = true;
    }
    return said;
}

// A data file refused for a link at one of its names is said by the
// record manager's notice alone, which names the link.
bool SaidAsALink(int status, std::ostream &err)
{
    // The order of the tests matters: the notices are taken only for a refused link, and otherwise
    // stay queued for Run. If no notice was there to say, this answers false and the caller prints
    // the status, so the refusal is not silent.
    return status == BTR_ACCESS_DENIED && platform::btrieve::RefusedForALink() && SayNotices(err);
}

// Answers 1 in both cases; what changes is only whether the notice or the status text explains the
// failure.
int FailStatus(std::ostream &err, const std::string &what, int status)
{
    return SaidAsALink(status, err) ? 1 : Fail(err, what + ": status " + StatusText(status));
}

// Opens the file and checks the --key option; 0 when both are good.
int OpenWithKey(DataFile &file, const std::string &path, const Command &cmd, int &keyNumber, std::ostream &err)
{
    const int status = file.open(path);
    if (status != BTR_OK)
        return FailStatus(err, path, status);
    // Without --key, key 0 is used. ToNumber gives no negative number, so only the upper bound is
    // left to test: with 2 keys, "--key 2" is refused with "(0 to 1)".
    keyNumber = 0;
    auto it = cmd.options.find("--key");
    if (it != cmd.options.end() && !ToNumber(it->second, keyNumber))
        return Fail(err, "--key wants a key number, not \"" + it->second + "\"");
    const int keys = static_cast<int>(file.spec().keys.size());
    if (keyNumber >= keys)
        return Fail(err, path + ": no key " + std::to_string(keyNumber) + ", the file has " + std::to_string(keys) +
                             " key" + (keys > 1 ? "s" : "") + " (0 to " + std::to_string(keys - 1) + ")");
    return 0;
}

int List(const std::string &path, const Command &cmd, std::ostream &out, std::ostream &err)
{
    DataFile file;
    int keyNumber = 0;
    if (OpenWithKey(file, path, cmd, keyNumber, err) != 0)
        return 1;
    std::string data, key;
    // B_GET_FIRST sets the position held in the file's block, and each B_GET_NEXT moves on from
    // it, so the same DataFile, key number and key string must serve the whole loop.
    int status = file.call(B_GET_FIRST, data, key, keyNumber);
    while (status == BTR_OK) {
        std::string line = Display(data);
        // For a row of blanks find_last_not_of answers npos, and npos + 1 wraps to 0: the whole
        // line is erased and an empty one is printed.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
        status = file.call(B_GET_NEXT, data, key, keyNumber);
    }
    // The end of the file is the one normal way out of the loop. Another status fails the command,
    // even though the rows read before it are already printed.
    if (status != BTR_END_OF_FILE)
        return FailStatus(err, path, status);
    return 0;
}

// A line that is refused does not stop the ones after it, and rows already inserted stay. The
// reason for each refused line goes to out with its number, the total to err, and one refusal is
// enough for status 1.
int Insert(const std::string &path, std::istream &in, std::ostream &out, std::ostream &err)
{
    DataFile file;
    const int opened = file.open(path);
    if (opened != BTR_OK)
        return FailStatus(err, path, opened);
    const size_t length = static_cast<size_t>(file.spec().recordLength);
    int failures = 0, inserted = 0;
    std::string line;
    // n counts input lines from 1, refused ones included, so it matches the person's text. An
    // empty line is not skipped: it becomes a record of blanks.
    for (int n = 1; std::getline(in, line); ++n) {
        std::string record = FromPerson(line);
        // Measured after the conversion, so an é typed in UTF-8 counts for one byte, not two. It
        // must come before the resize below, which would cut a long line without a word.
        if (record.size() > length) {
            out << "line " << n << ": longer than the record (" << record.size() << " > " << length << " bytes)\n";
            ++failures;
            continue;
        }
        record.resize(length, ' ');
        std::string key;
        const int status = file.call(B_INSERT, record, key, 0);
        if (status == BTR_OK) {
            ++inserted;
        } else {
            out << "line " << n << ": " << StatusText(status) << "\n";
            ++failures;
        }
    }
    out << Count(inserted, "row") << " inserted\n";
    if (failures)
        return Fail(err, path + ": " + Count(failures, "line") + " not inserted");
    return 0;
}

int Delete(const std::string &path, const Command &cmd, std::ostream &out, std::ostream &err)
{
    // The three words are the verb, the file and the value. The key number has no default here,
    // unlike for list, so that rows are not deleted by a key that was not named.
    if (cmd.words.size() != 3 || !cmd.options.count("--key"))
        return Fail(err, std::string("delete wants FILE --key N VALUE\n") + kUsage);
    DataFile file;
    int keyNumber = 0;
    if (OpenWithKey(file, path, cmd, keyNumber, err) != 0)
        return 1;
    const size_t keyLength = static_cast<size_t>(file.spec().keys[static_cast<size_t>(keyNumber)].length);
    std::string value = FromPerson(cmd.words[2]);
    // Refused rather than cut: a shortened value could match, and delete, rows that were not asked
    // for.
    if (value.size() > keyLength)
        return Fail(err, "the value is longer than key " + std::to_string(keyNumber) + " (" +
                             std::to_string(value.size()) + " > " + std::to_string(keyLength) + " bytes)");
    // Padded with blanks as Insert pads its records: for a key of 8 bytes, "AB" is looked up as
    // "AB" and six blanks.
    value.resize(keyLength, ' ');
    int deleted = 0, status;
    // Each pass looks the value up afresh and deletes the row it finds, so duplicates go one by
    // one: with three matching rows, the fourth lookup answers BTR_KEY_NOT_FOUND and ends the
    // loop. The key is copied from value each time because call() hands its buffer to the record
    // manager.
    for (;;) {
        std::string data, key = value;
        status = file.call(B_GET_EQUAL, data, key, keyNumber);
        if (status != BTR_OK)
            break;
        // Deletes the row that the lookup just made current, so no other call on this file may
        // come between the two.
        status = file.call(B_DELETE, data, key, keyNumber);
        if (status != BTR_OK)
            break;
        ++deleted;
    }
    // A failure on the way does not bring back the rows already deleted, so the message tells how
    // many there were.
    if (status != BTR_KEY_NOT_FOUND)
        return Fail(err, path + ": status " + StatusText(status) + " after " + Count(deleted, "row"));
    // Deleting nothing is a failure, so that a mistyped value does not pass for a success.
    if (deleted == 0)
        return Fail(err, path + ": no row with key " + std::to_string(keyNumber) + " = \"" + Display(value) + "\"");
    out << Count(deleted, "row") << " deleted\n";
    return 0;
}

// Every data file of a folder: a person who put one back alone learns which
// other files hold a mark it no longer proves, and the command that accepts
// each once its rows are checked. Dot files and SQLite's own files aside.
int CheckFolder(const std::string &native, std::ostream &out, std::ostream &err)
{
    // Named as it is, not as it was typed: a line pasted from another
    // folder acts on the same files.
    const std::string folder = Absolute(native);
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(native, ec)) {
        const std::string name = e.path().filename().string();
        // The suffixes are those that SQLite gives to the files it keeps beside a database.
        if (name.starts_with(".") || name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal") ||
            !e.is_regular_file(ec))
            continue;
        files.push_back(e.path());
    }
    if (ec)
        return Fail(err, folder + ": " + ec.message());
    // A directory is read in no set order; sorting makes two reports of the same folder
    // comparable.
    std::sort(files.begin(), files.end());
    int checked = 0, faulty = 0;
    for (const std::filesystem::path &file : files) {
        const std::string shown = (std::filesystem::path(folder) / file.filename()).string();
        std::vector<std::string> problems;
        const int status = platform::btrieve::CheckFile(file.string(), problems);
        // The extension decides for a file that the record manager does not recognise: a notes.txt
        // is passed over uncounted, while a .bt6 file, in capitals or not, is counted and reported
        // as faulty.
        if (status == BTR_NOT_A_BTRIEVE_FILE && strcasecmp(file.extension().c_str(), ".bt6") != 0)
            continue; // not a data file
        ++checked;
        // The status joins the problems, so a file that could not be checked is printed and
        // counted like one with faults.
        if (status != BTR_OK)
            problems.push_back("status " + StatusText(status));
        bool unproven = false; // or held for a record that a person may accept
        for (const std::string &p : problems) {
            out << shown << ": " << Display(p) << "\n";
            // Recognised by the wording of the problem text itself: if CheckFile's messages stop
            // containing "(glimdb accept", the command line below is no longer printed. The flag
            // gathers over all problems, so that line comes once for a file.
            unproven = unproven || p.find("(glimdb accept") != std::string::npos;
        }
        if (unproven)
            out << shown << ": once its rows are checked: " << Commande << " accept " << platform::text::ShellWord(shown)
                << "\n";
        // Adds one for a faulty file, however many problems it has.
        faulty += !problems.empty();
    }
    std::vector<platform::btrieve::ControlFault> controls;
    platform::btrieve::CheckControlFiles(folder, controls);
    for (const platform::btrieve::ControlFault &c : controls) {
        const std::string shown = (std::filesystem::path(folder) / c.name).string();
        out << shown << ": " << Display(c.what) << "; ";
        // Three cases, in this order: a data file of this folder still holds the mark, and must be
        // accepted first; the record is readable and nothing holds or may hold its mark, so the
        // file can be removed; otherwise the person must look in other folders before accepting
        // the control file.
        if (c.marked) {
            out << "the data files of this folder that hold its mark are named here, each accepted once its rows are "
                   "checked; then check again";
        } else if (!c.untold && c.holders.empty() && c.mayHold.empty()) {
            out << "no data file holds its mark: rm -- " << platform::text::ShellWord(shown);
        } else {
            // Its mark may be in a folder the check does not look at: the
            // person's verdict, as for the rows of an accepted file.
            std::string named;
            // Builds one list separated by commas, holders first, for example "/b/X.bt6 (holds
            // it), /c/Y.bt6 (missing or unreadable)". It stays empty when the record does not tell
            // its files, which picks the other wording below.
            for (const std::string &h : c.holders)
                named += (named.empty() ? "" : ", ") + platform::text::ShellWord(h) + " (holds it)";
            for (const std::string &h : c.mayHold)
                named += (named.empty() ? "" : ", ") + platform::text::ShellWord(h) + " (missing or unreadable)";
            out << (named.empty() ? "its record does not tell which data files it is over, of this folder or another"
                                  : "data files of it outside this folder may hold its mark: " + named)
                << "; glimdb check of their folder names each one that holds it, accepted once its rows are checked; "
                   "once none does: "
                << Commande << " accept " << platform::text::ShellWord(shown);
        }
        out << "\n";
    }
    // A folder without a data file fails rather than answering ok for zero files, which would hide
    // a mistyped folder.
    if (checked == 0)
        return Fail(err, folder + ": no data file");
    // A control file with a fault fails the check even when the data files have none, as in "0 of
    // 12 data file(s) with faults, 1 control file(s) that cannot be used".
    if (faulty || !controls.empty())
        return Fail(err, folder + ": " + std::to_string(faulty) + " of " + std::to_string(checked) +
                             " data file(s) with faults" +
                             (controls.empty() ? "" : ", " + std::to_string(controls.size()) + " control file(s) that cannot be used"));
    out << "ok: " << checked << " data file(s)\n";
    return 0;
}

int Check(const std::string &typed, std::ostream &out, std::ostream &err)
{
    // The conversion can give an empty path; the text as typed is then passed on, so that the
    // failure names what the person wrote.
    const std::string native = platform::paths::TypedToNativePath(typed);
    if (std::filesystem::is_directory(native))
        return CheckFolder(native, out, err);
    const std::string path = native.empty() ? typed : Absolute(native);
    std::vector<std::string> problems;
    const int status = platform::btrieve::CheckFile(path, problems);
    // A status means that the check itself did not go through, so it is reported alone; the
    // problems are printed only after a check that ran to its end.
    if (status != BTR_OK)
        return FailStatus(err, path, status);
    for (const std::string &p : problems)
        out << Display(p) << "\n";
    if (!problems.empty())
        return Fail(err, path + ": " + std::to_string(problems.size()) + " fault(s)");
    platform::btrieve::FileSpec spec;
    platform::btrieve::ReadFileSpec(path, spec);
    out << "ok: record length " << spec.recordLength << ", " << spec.keys.size() << " key(s)\n";
    return 0;
}

int Accept(const std::string &path, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> accepted;
    const std::string native = platform::paths::TypedToNativePath(path);
    // The file name alone chooses between the two meanings of accept: a name that starts with
    // ".btrtx" is a control file to remove, another is a data file whose marks are taken out.
    if (std::filesystem::path(native).filename().string().starts_with(".btrtx")) {
        std::string kept;
        const int status = platform::btrieve::AcceptControlFile(Absolute(native), accepted, kept);
        // Printed before the status is tested, so that what was already accepted is told even when
        // the command then fails. The data file branch below does the same.
        for (const std::string &a : accepted)
            out << Display(a) << "\n";
        if (status != BTR_OK)
            return FailStatus(err, path, status);
        // The call can succeed and still leave the file in place; kept then holds the reason, and
        // the command answers 1.
        if (!kept.empty())
            return Fail(err, path + " kept: " + Display(kept));
        out << accepted.size() << " control file(s) removed\n";
        return 0;
    }
    const int status = platform::btrieve::AcceptMarks(path, accepted);
    for (const std::string &a : accepted)
        out << Display(a) << "\n";
    if (status != BTR_OK)
        return FailStatus(err, path, status);
    out << accepted.size() << " mark(s) taken out\n";
    return 0;
}

// Every catalogue file of a base: per-station files once per station, each
// under the name the program opens. Existing files are left as they are.
int CreateBase(const std::string &dir, const Command &cmd, std::ostream &out, std::ostream &err)
{
    int stations = 0;
    auto it = cmd.options.find("--stations");
    // ToNumber accepts 0, so the lower bound is tested here; a missing --stations gets the same
    // message as a bad one.
    if (it == cmd.options.end() || !ToNumber(it->second, stations) || stations < 1 || stations > NbStationsBTR)
        return Fail(err, "--stations wants a station count from 1 to " + std::to_string(NbStationsBTR));
    const std::string folder = platform::paths::TypedToNativePath(dir);
    std::error_code ec;
    // The result of this call is not tested, since the folder may well exist already: the
    // is_directory test that follows decides.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return Fail(err, dir + ": not a folder");

    InitGeneralData();
    int created = 0, kept = 0, failed = 0;
    for (int16_t file = 0; file < NbFichiersBTR; ++file) {
        const DescriptionFichierBTR &entry = PbTBtrFichiers[static_cast<size_t>(file)];
        if (entry.NbCles == 0)
            continue; // unused slot
        // Prepares the description of this one file in the shared PbTBtrSpecFichier, which is then
        // copied into a buffer of its own. The copy must therefore come after this call and within
        // the same pass.
        InitStructureFichierBTR(file, true);
        std::string spec(sizeof(SpecFichierBTR), '\0');
        std::memcpy(spec.data(), &PbTBtrSpecFichier, sizeof(SpecFichierBTR));
        // With --stations 3, a file whose ParStation is "O" is made for stations 0, 1 and 2;
        // another is made once, with station 0.
        const int copies = entry.ParStation == "O" ? stations : 1;
        for (int16_t station = 0; station < copies; ++station) {
            const std::string name = NomFichierBTR(file, station);
            std::string key = folder + "/" + name + '\0';
            uint32_t len = static_cast<uint32_t>(spec.size());
            // Unlike a failed creation, which is counted while the loop goes on, a path that is
            // too long ends the command at once. Files made before it stay.
            if (key.size() > BTR_KEY_BUFFER_SIZE)
                return Fail(err, dir + ": path too long");
            const int status = BTRCALL(B_CREATE, nullptr, spec.data(), &len, key.data(), BTR_KEY_BUFFER_SIZE, -1);
            if (status == BTR_OK) {
                ++created;
            } else if (status == BTR_FILE_EXISTS) {
                // Counted only: a base holds about a hundred files.
                ++kept;
            } else {
                // A refused link is explained on err by its notice; another failure gets a line on
                // out. Both count as failed.
                if (!SaidAsALink(status, err))
                    out << name << ": status " << StatusText(status) << "\n";
                ++failed;
            }
        }
    }
    out << created << " file(s) created, " << kept << " left as they were\n";
    if (failed)
        return Fail(err, dir + ": " + std::to_string(failed) + " file(s) not created");
    return 0;
}

} // namespace

int Run(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    // Paths as a person types them, pasted from a line of the program or of
    // this command.
    platform::btrieve::TakeTypedPaths();
    // Help is given only when it is the sole argument: in "list --help", Parse refuses --help as
    // an unknown option.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage << kHelp;
        return 0;
    }
    Command cmd;
    std::string error;
    if (!Parse(args, cmd, error))
        return Fail(err, error + "\n" + kUsage);
    if (cmd.words.size() < 2)
        return Fail(err, std::string("a command and a file are needed\n") + kUsage);
    const std::string &verb = cmd.words[0];
    const std::string &path = cmd.words[1];
    // Only delete takes a third word, and it checks the exact number itself, with a message of its
    // own.
    if (verb != "delete" && cmd.words.size() > 2)
        return Fail(err, "too many arguments\n" + std::string(kUsage));
    // Holds the command's result until the queued notices are said; an early return from here on
    // would leave them unsaid, as it does for an unknown command, which has touched no file.
    int status = 0;
    if (verb == "create")
        status = CreateBase(path, cmd, out, err);
    else if (verb == "list")
        status = List(path, cmd, out, err);
    else if (verb == "insert")
        status = Insert(path, in, out, err);
    else if (verb == "delete")
        status = Delete(path, cmd, out, err);
    else if (verb == "check")
        status = Check(path, out, err);
    else if (verb == "accept")
        status = Accept(path, out, err);
    else
        return Fail(err, "unknown command \"" + verb + "\"\n" + kUsage);
    // A transaction over several files that the record manager could not
    // finish, met on the way: an error of the command's own.
    return SayNotices(err) ? 1 : status;
}

} // namespace glimdb
