// The operations the rest of sfxkit may ask of the operating system, and nothing else.
//
// Each operation is named after the Win32 ANSI entry point whose effect it stands for and
// takes its arguments in the same order, but in our own types: no system header is included
// here, and no Windows-only type or value appears. One backend per platform implements this
// header (platform/posix, platform/win32); CMake picks the backend.
//
// Only the effects listed beside each operation are promised. Callers test only the results
// that are documented as tested; every other call is taken to have done its work.
//
// Text is UTF-8: names, paths and the texts shown. On Windows the operations reach the system
// through its wide entry points, so that every character keeps its identity; only a password
// (GetDlgItemTextA) is bytes the system takes as its code page. Paths
// are native paths: '\' is the separator on Windows, '/' on POSIX (sfx_config.h carries
// NativeSeparator).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// ---------------------------------------------------------------------------------------------
// Files

enum class FileHandle : intptr_t {};
constexpr FileHandle InvalidHandleValue = FileHandle(-1);

// Access, share mode, disposition and attribute values, with the Win32 numbers.
constexpr uint32_t GenericRead = 0x80000000u;
constexpr uint32_t GenericWrite = 0x40000000u;
constexpr uint32_t FileShareRead = 0x1;
constexpr uint32_t FileShareWrite = 0x2;
constexpr uint32_t CreateNew = 1;
constexpr uint32_t CreateAlways = 2;
constexpr uint32_t OpenExisting = 3;
constexpr uint32_t FileAttributeNormal = 0x80;
constexpr uint32_t FileBegin = 0;
constexpr uint32_t InvalidSetFilePointer = 0xFFFFFFFFu;

// Opens (OpenExisting, for reading) or creates (CreateAlways, for writing; an existing file is
// cut to 0 bytes) a file. The handle is positioned at offset 0. `security` and `templateFile`
// are unused and passed as null / InvalidHandleValue. Returns InvalidHandleValue on failure.
// CreateNew creates a file for writing only where nothing of that name exists (a link counts:
// it is never followed); on POSIX the file is private to the user (mode 0600) until
// SetFileAttributesFromEntry gives it its modes, and it is the run's file in progress: an
// interrupt of the process removes it, as do MoveFileExA and DeleteFileA of it.
FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                       uint32_t disposition, uint32_t attributes, FileHandle templateFile);

// Synchronous read from the current position, which advances by the count read. `*countRead`
// tells how many bytes arrived: fewer than asked at the end of the file, 0 at the end or on an
// error. `overlapped` is unused (null). Returns false on an error.
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* countRead, void* overlapped);

// Reads up to `count` bytes at `position` of `file` into `buffer`, leaving the handle's position
// and every other state of this layer alone, so that threads may read one file at once.
// `*countRead` as ReadFile's. Returns false on an error. Only where the build decodes on worker
// threads (config::ParallelExtraction); the Windows backend has none.
bool ReadFileAt(FileHandle file, void* buffer, uint32_t count, int64_t position, uint32_t* countRead);

// ReadFileAt through a window of the file's bytes that the caller keeps (zero-initialised, and
// used by one thread at a time): a read shorter than the platform's windowed-read limit is served
// from the window, which is refilled with one read ahead from `position` when it does not hold
// the bytes; longer reads go to the file. For many small reads at nearby, mostly increasing
// positions of a file that does not change while it is read. `*countRead` and the result as
// ReadFileAt's. ReleaseFileWindow frees what the window holds. Only with ReadFileAt.
struct FileWindow {
  uint8_t* Bytes;  // allocated at the first windowed read
  int64_t Start;
  uint32_t Fill;   // bytes held from Start on: fewer than the window near the file's end
};
bool ReadFileAtThrough(FileHandle file, FileWindow& window, void* buffer, uint32_t count, int64_t position,
                       uint32_t* countRead);
void ReleaseFileWindow(FileWindow& window);
// Synchronous write at the current position, which advances by the count written.
// `*countWritten` tells how many bytes were written (0 on an error). Returns false on an error.
// A worker thread may write a file that it alone writes (never the archive) at any time.
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* countWritten,
               void* overlapped);

// Moves the position. Only FileBegin with no high part is used. Returns the new absolute
// position, or InvalidSetFilePointer on failure (GetLastError then tells why).
uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method);

// The error code of the last failed call of this layer on this thread; 0 when none failed.
uint32_t GetLastError();

// Low 32 bits of the file's size; the high part goes to `*sizeHigh` when it is not null.
uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh);

// Closes a handle from CreateFileA. Returns false when the close failed.
bool CloseHandle(FileHandle file);

// What the archive records about an installed file beyond its bytes (archive/entry_attributes.h
// reads it). Mode holds permission bits only (within 0777) and counts when HasMode; the
// modification time is UnixTime (seconds since 1970-01-01 UTC) when HasUnixTime, otherwise the
// DOS date and time, which are local time.
struct EntryAttributes {
  bool HasMode;
  uint16_t Mode;
  bool HasUnixTime;
  uint32_t UnixTime;
  uint16_t DosDate;
  uint16_t DosTime;
};

// Gives `file`, created for writing and fully written, the entry's modification time (its
// access time too on POSIX) and, on POSIX, the permissions Mode less the umask (0666 less the
// umask when not HasMode), replacing whatever the file had. A DOS time is converted as local time:
// on POSIX under the process's TZ, with the daylight saving of that date; on Windows at the current
// offset from UTC. Windows keeps no modes: Mode is ignored there. Not an operation of Win32; named
// after the attributes it sets. False when the time or the mode could not be set (the other may
// have been).
bool SetFileAttributesFromEntry(FileHandle file, const EntryAttributes& attributes);

// Removes the file `path` (not a folder). Returns false when it could not be removed.
bool DeleteFileA(const char* path);

// Renames the file `existing` to `newName`, both in the same folder; with
// MovefileReplaceExisting (the only flag used) a file or link already called `newName` is
// replaced in one step, so that name names the old file or the new one at every moment, never
// a part of either. A folder of that name is never replaced. Below a folder given to
// ConfineWritesBelow both names are reached as CreateFileA reaches them. False on failure
// (GetLastError tells why); `existing` is then left as it was.
constexpr uint32_t MovefileReplaceExisting = 1;
bool MoveFileExA(const char* existing, const char* newName, uint32_t flags);

// Creates the symbolic link `path` pointing at `target` (taken as it is, never resolved here),
// replacing a file or link of that name but never a folder. Below a folder given to
// ConfineWritesBelow the link is made only where CreateFileA would make a file. `flags` is
// unused (0). False on failure. The Windows stub makes no links: false there.
bool CreateSymbolicLinkA(const char* path, const char* target, uint32_t flags);

// `text`, in the system's code page, as UTF-8 into `buffer` of `size` bytes, NUL-terminated.
// Returns its length, or the size needed when it does not fit (the buffer then holds an empty
// text). On POSIX a copy.
uint32_t NativeToUtf8(const char* text, char* buffer, uint32_t size);

// True when `first` and `second` (NUL-terminated) name the same file as the system compares
// names: on Windows ignoring case (CompareStringOrdinal with its ignore-case flag), on POSIX byte
// for byte.
bool CompareStringOrdinal(const char* first, const char* second);

// ---------------------------------------------------------------------------------------------
// Folders, the process and its program

enum class FindHandle : intptr_t {};
constexpr FindHandle InvalidFindHandle = FindHandle(-1);

// The find-data record is never read by callers; it exists so the call keeps its shape.
struct FindData {
  uint32_t unused;
};

// Starts a directory search. `pattern` is a path, or a folder path followed by the native
// separator and "*.*". Returns a handle other than InvalidFindHandle when at least one entry
// matches: for a plain path, when a file or folder of exactly that name exists (the name is
// never taken as a pattern: '?' and '*' in it are characters); for "*.*", when the folder exists
// and lists at least one entry ("." counts, so every existing folder does).
FindHandle FindFirstFileA(const char* pattern, FindData* data);
bool FindClose(FindHandle find);

// Creates one folder whose parent exists. `security` is unused (null). False on failure.
bool CreateDirectoryA(const char* path, void* security);

// The temporary folder's path, NUL-terminated and ending in the native separator, into
// `buffer` of `size` bytes. Returns its length, or the size needed when it does not fit
// (then the buffer holds an empty text). On POSIX: a folder made for this run alone (mkdtemp,
// mode 0700) the first time it is asked for, the same for the rest of the run, and removed with
// its contents when the process ends, interrupted or not; it is made in $TMPDIR when only the
// user (or root) can write there, otherwise in a folder private to the user (mode 0700, owned
// by the user, checked before use) inside a shared sticky $TMPDIR, or else in /tmp. Returns 0
// (empty text) when no such folder can be had. On Windows likewise a folder made for this run
// alone below the system's temporary folder (a name not taken before), removed with its contents
// when the program ends.
uint32_t GetTempPathA(uint32_t size, char* buffer);

// The process's current folder, NUL-terminated, into `buffer` of `size` bytes. Returns its
// length, or the size needed when it does not fit (the buffer then holds an empty text).
uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer);

// Makes `path` the process's current folder. False on failure.
bool SetCurrentDirectoryA(const char* path);

// The install folder the user typed (`path`, NUL-terminated, in a buffer of `size` bytes), read
// as the system's users write paths. On POSIX a leading "~", alone or before a '/', stands for
// the user's home folder ($HOME, or the account's home when HOME is unset or empty) and is
// replaced in place; the folder's absolute form is kept for ReportOutcome, which may run after
// the current folder has changed. False, with `path` unchanged, when there is no home folder
// to put in or the result would not fit. On Windows the path is used as typed (true).
bool TakeTypedFolder(char* path, uint32_t size);

// Starts `commandLine` as a new process, shown normally (SwShow), and returns without waiting.
// On POSIX the line is split into arguments (double quotes group, as on Windows) and the
// program is started directly, never through a shell, with the modes it has; a program named
// without a folder is looked for in the current folder, then on PATH. There the program found
// is held, with the current folder, and started once the run is over (after ReportOutcome,
// with the front end closed), with the arguments given after "--" following its own; the
// process entry then waits for it unless --no-wait, and tells a failure to start or a failed
// end itself.
// On Windows a program named without a folder is a system command, looked for only in the
// system folder and then on PATH (never in the installer's folder or the current folder) and
// started by the full path found; a program with a folder or a drive is not started.
// Returns a value above 31 on success (on POSIX: the program was found and is held), as
// WinExec does.
constexpr uint32_t SwShow = 5;
uint32_t WinExec(const char* commandLine, uint32_t show);

// Starts `commandLine`, whose program (its quoted text, or else its first word) is the file
// `program` that this run wrote below the install folder `folder` and verified, with `folder`
// as its current folder, and returns without waiting. On Windows the file is started by its full
// path (CreateProcessW), so the system searches for nothing, with `commandLine` as its command
// line. On POSIX `program` must lie below the folder given to
// ConfineWritesBelow, which is still in force, and is reached from that folder's descriptor
// (the folder as the install pass first reached it), each folder on the way and the file itself
// opened without following a link; the install folder, each of those folders and the file must
// be owned by the user (or root) and writable by nobody else, and the file a regular file owned
// by the user. The file is then made executable by its owner and started through the very
// descriptor that was checked, with the command line's words after its program as arguments
// (split as WinExec splits them) and the install folder, as that descriptor holds it, as its
// current folder; it is held through those descriptors and started, as WinExec's program is,
// once the run is over. Results: Started (on POSIX: checked and held); NotPrivate when a check
// failed; Failed when the program could not be reached or started (GetLastError tells why).
enum class StartResult { Started, NotPrivate, Failed };
StartResult StartInstalledProgram(const char* commandLine, const char* program, const char* folder);

// True when another user cannot swap the file or folder `path` for one of their own: on POSIX
// it is owned by this user or by root and nobody else may write to it; always true on Windows.
// False when `path` cannot be examined.
bool IsPrivateToUser(const char* path);

// From this call on, until it is called with null, files created for writing (CreateFileA with
// CreateAlways or CreateNew), renamed (MoveFileExA) or removed (DeleteFileA) and folders
// created (CreateDirectoryA) below `folder` are never reached through a symbolic link found
// below `folder`; such a call fails. `folder` itself may be a link. On POSIX a path is below
// `folder` when it begins with `folder` as given and a '/', and a ".." component below it fails
// the call as a link would; the folder is opened once, when a path below it is first needed,
// and every later path below it is reached from that descriptor, whatever becomes of the
// folder's own path. On Windows nothing changes.
void ConfineWritesBelow(const char* folder);

// How a run ended, as ReportOutcome tells it.
struct RunOutcome {
  int ExitStatus;             // what the process will return
  const char* InstallFolder;  // the folder the install pass installed into; empty when none ran
  const char* Cause;          // the first failure, worded; empty when none was noted
  uint32_t CauseError;        // the system's error behind Cause (GetLastError), 0 when none
  const char* Notice;         // what else the user must know (a program not started), or empty
};

// The run is over. On POSIX the front end tells the user how it ended in one line (plain mode:
// on standard error; the terminal: on the terminal once it is restored): the outcome, the
// folder as an absolute path, the cause of a failure with the system's reason for CauseError
// (strerror), and the notice; without a noted cause the last message box shown stands for it.
// On Windows the dialogs have said it all; nothing happens.
void ReportOutcome(const RunOutcome& outcome);

// What the user asked of this run. On POSIX the command line's options say it; the Windows
// stub reads no options: Install, the program may start, and no report is written.
enum class RunMode : uint8_t {
  Install,  // the dialogs
  List,     // list the archive's entries and the program the install would start
  Check,    // decode and verify every entry, writing nothing
};
RunMode RequestedRunMode();

// False when the user asked that the installed program not be started (POSIX: --no-run).
bool MayStartProgram();

// The questions of the install pass that nobody can answer in this run, each with what the user
// can give instead (worded to follow the refusal); null where the question may be asked. On
// POSIX a run given --yes with no terminal to ask on can ask nothing the options did not answer:
// the FileExist question unless --overwrite said all or none, the password unless
// --password-file gave one. Only stubs that take options ask (config::CommandLineOptions).
struct UnaskedQuestions {
  const char* Overwrite;  // the FileExist question, about a file that exists already
  const char* Password;   // the PASSWD dialog
};
UnaskedQuestions QuestionsNobodyAnswers();

// How a listing is written (POSIX: --porcelain, --null). Table: the lines a person reads.
// Fields: one line per entry, its fields separated by tabs and every control character and '\'
// of the name escaped (\t, \n, \r, \\, \xNN), nothing else. NulFields: the same fields, the
// name as stored and each entry ended by a NUL byte.
enum class ListFormat : uint8_t { Table, Fields, NulFields };
ListFormat RequestedListFormat();

// Writes `line` (NUL-terminated, no line break) and a line break on standard output, every
// control character shown as '?': one line of a List or Check report. With --quiet, nothing.
void WriteReportLine(const char* line);

// The same on standard error, for a failure a report found; written with --quiet too.
void WriteReportProblem(const char* line);

// Writes `count` bytes on standard output exactly as they are: one record of a Fields or
// NulFields listing, its terminator included.
void WriteReportRecord(const char* bytes, uint32_t count);

// `done` of the current entry's `total` bytes have been written; called by the one write path
// of entry data after each chunk it writes. On POSIX the front end may show it (the terminal
// draws a bar; plain mode shows nothing). On Windows nothing happens.
void ShowProgress(uint32_t done, uint32_t total);

// The threads the install pass decodes entries on (POSIX: --threads, by default one per core);
// 1 decodes each entry on the calling thread as it is reached. Called on the program's first
// thread before any worker starts: it readies what workers read of the process. Only where
// config::ParallelExtraction; the Windows backend has none. At most MaxExtractionThreads.
constexpr uint32_t MaxExtractionThreads = 32;
uint32_t ExtractionThreads();
// The calling thread only decodes and writes files it was handed: from now on the interrupt
// signals are handled on the program's other threads and ShowProgress from this thread shows
// nothing. Called first by every worker thread. Only where config::ParallelExtraction.
void BecomeWorkerThread();
// Between HoldInterrupts and ReleaseInterrupts (they nest) an interrupt signal waits: the files
// created and renamed in between cost the calling thread one change of its signal mask in all,
// not one each. For several quick file operations in a row, never around a wait. Only where
// config::ParallelExtraction.
void HoldInterrupts();
void ReleaseInterrupts();
// A folder made ahead of the install pass, for entries decoded ahead: CreateDirectoryA, and on
// record so that an interrupt removes it again while it is empty. Answers a token, not 0, or 0
// with the error set when the folder was not made. SettleFolderAhead takes it off the record;
// unless `keep`, it is removed first when it is empty. Only where config::ParallelExtraction.
uint32_t CreateFolderAhead(const char* path);
void SettleFolderAhead(uint32_t token, bool keep);
// What the install pass knows about the next question it asks and the dialog does not show.
// On POSIX the window model hands it to the next dialog that opens, and the front ends tell the
// user; on Windows the dialogs are as their templates and procedures make them: nothing happens.
// NotePasswordRefused: the next PASSWD dialog asks again because a typed password was wrong;
// `triesLeft` tries remain, that dialog's included.
// NoteQuestionSubject: the next FileExist dialog asks about the file at `path` below the install
// folder (its procedure names only the file's name).
void NotePasswordRefused(int32_t triesLeft);
void NoteQuestionSubject(const char* path);

// The program's module instance (passed back to DialogBoxParamA and LoadIconA).
enum class ModuleInstance : intptr_t {};
ModuleInstance ProgramInstance();

// Full path of the running executable when `module` is ModuleInstance(0) or the program's own
// instance, NUL-terminated, at most size - 1 characters. Returns the length copied; on Windows
// 0 and an empty text when the path does not fit (a cut path would name another file).
uint32_t GetModuleFileNameA(ModuleInstance module, char* buffer, uint32_t size);

// ---------------------------------------------------------------------------------------------
// Windows, dialogs and messages

struct WindowObject;
using Window = WindowObject*;
struct IconObject;
using Icon = IconObject*;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// Message numbers, with the Win32 values.
constexpr uint32_t WmSetText = 0x000C;
constexpr uint32_t WmInitDialog = 0x0110;
constexpr uint32_t WmCommand = 0x0111;
constexpr uint32_t EmLimitText = 0x00C5;
constexpr uint32_t BmGetCheck = 0x00F0;
constexpr uint32_t LbAddString = 0x0180;
constexpr uint32_t LbResetContent = 0x0184;
constexpr uint32_t LbSetSel = 0x0185;
constexpr uint32_t LbGetSel = 0x0187;
constexpr uint32_t LbGetText = 0x0189;
constexpr uint32_t LbGetTextLen = 0x018A;
constexpr uint32_t LbGetCount = 0x018B;
constexpr uint32_t LbGetSelCount = 0x0190;
constexpr uint32_t LbFindStringExact = 0x01A2;

constexpr intptr_t IdOk = 1;
constexpr intptr_t IdCancel = 2;
constexpr LResult BstChecked = 1;
constexpr LResult LbErr = -1;
constexpr uint32_t MbOk = 0;
constexpr uint32_t PmRemove = 1;
constexpr int GclHIcon = -14;
constexpr int SmCxScreen = 0;
constexpr int SmCyScreen = 1;
constexpr uint32_t SwpNoSize = 0x0001;
constexpr uint32_t SwpNoZOrder = 0x0004;

// A dialog procedure: non-zero (TRUE) when it handled the message in a way the system must not
// add to (the dialog code's own rules say when).
using DialogProc = intptr_t (*)(Window dialog, uint32_t message, WParam wParam, LParam lParam);

struct Rect {
  int32_t left, top, right, bottom;
};

struct Message {
  Window window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
  uint32_t time;
  int32_t x, y;
};

// Builds the dialog named `templateName` ("MainDialog", "PASSWD", "FileExist"; matched without
// regard to case), sends WM_INITDIALOG, then runs a modal loop until the procedure calls
// EndDialog. Enter sends WM_COMMAND IdOk (or the default button's id), Esc and the close box
// send WM_COMMAND IdCancel. With no owner the program's other windows stay enabled. Returns the
// value given to EndDialog, or -1 when the dialog could not be created.
intptr_t DialogBoxParamA(ModuleInstance instance, const char* templateName, Window owner,
                         DialogProc procedure, LParam initParam);

// Ends the modal loop of `dialog` once its procedure returns.
bool EndDialog(Window dialog, intptr_t result);

// The control with identifier `id` of `dialog`, or null.
Window GetDlgItem(Window dialog, int id);

// Copies at most capacity - 1 characters of control `id`'s text and a NUL; returns the count.
// On Windows the bytes of the system's code page (a password is hashed as those bytes).
uint32_t GetDlgItemTextA(Window dialog, int id, char* buffer, int capacity);

// Control `id`'s text as UTF-8 into `buffer` of `capacity` bytes, NUL-terminated: its length,
// or the size needed when it does not fit (the buffer then holds an empty text). On POSIX the
// text as GetDlgItemTextA gives it.
uint32_t GetDlgItemTextW(Window dialog, int id, char* buffer, int capacity);

// Sets control `id`'s text to `text` (UTF-8), whose first `nameLength` bytes are a name: where
// the control does not show the whole text on its first line, characters from the middle of the
// name give way to "..." (as PathCompactPath shortens a path) until it does, so that what
// follows the name and both ends of the name are always seen. On Windows the control's own
// line breaking decides (a multi-line edit control); on POSIX the text is set whole, as
// WM_SETTEXT sets it (the front ends wrap a control's text).
void SetDlgItemTextCompacted(Window dialog, int id, const char* text, int32_t nameLength);

// WM_SETTEXT (0, text): replaces the control's text.
// LB_RESETCONTENT (0, 0): empties the list.
// LB_ADDSTRING (0, text): adds an item, kept sorted as a sorted list box does; returns its index.
// LB_SETSEL (TRUE/FALSE, index; -1 = every item): selects or deselects.
// LB_GETSEL (index, 0): non-zero when the item is selected.
// LB_GETTEXT (index, buffer), LB_GETTEXTLEN (index, 0): an item's text and its length.
// LB_GETCOUNT, LB_GETSELCOUNT (0, 0): number of items, of selected items.
// LB_FINDSTRINGEXACT (start, text): index of the first item after `start` (-1: from the first)
//   whose whole text equals `text` ignoring case, wrapping around; LbErr when none.
// EM_LIMITTEXT (count, 0): at most `count` bytes may be typed into an edit field; further
//   typing is refused. Text the program sets is not cut.
// BM_GETCHECK (0, 0): BstChecked when the box is checked.
LResult SendMessageA(Window window, uint32_t message, WParam wParam, LParam lParam);

// Gives `window` the keyboard focus; returns the window that had it.
Window SetFocus(Window window);

// A modal box with one OK button and no icon; returns when dismissed. Its modal loop keeps
// dispatching messages to the program's other windows.
int MessageBoxA(Window owner, const char* text, const char* caption, uint32_t type);

// Removes one waiting message of the thread (PmRemove) and returns true, or returns false
// when none waits. Filters are unused (null window, 0, 0).
bool PeekMessageA(Message* message, Window window, uint32_t filterMin, uint32_t filterMax,
                  uint32_t removeFlags);
bool TranslateMessage(const Message* message);
LResult DispatchMessageA(const Message* message);

Icon LoadIconA(ModuleInstance instance, const char* name);
uint32_t SetClassLongA(Window window, int index, LParam value);

bool GetWindowRect(Window window, Rect* rect);
int GetSystemMetrics(int index);
bool SetWindowPos(Window window, Window insertAfter, int x, int y, int cx, int cy, uint32_t flags);

// ---------------------------------------------------------------------------------------------
// Program entry

// The backend's process entry (main, WinMain) calls this once and ends the process with the
// status it returns. The shell defines it.
int ProgramMain();

}  // namespace sfx
