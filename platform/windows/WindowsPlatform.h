#pragma once

// The Windows shell, registry, process, elevation and file calls the installer makes, as one
// small layer. On this platform it is our own stand-in that lives inside a sandbox folder and
// never touches the host's system folders: drive "C:" is the folder "C" under the sandbox
// root, the registry is one JSON file per hive, processes are a table file, shortcuts are
// small JSON records. Product code includes only this header; tests also include
// WindowsPlatformTestHooks.h. README.md in this folder describes every file format.
//
// Paths: records (registry values, scripts, log lines, shortcut targets) are written in
// Windows form ("C:\Program Files\..."), files go to the host path. toHostPath and
// toWindowsPath convert between the two; a Windows path that names no drive is refused, so
// nothing can escape the sandbox. Functions that act on a file on disk take its host
// juce::File; functions that record a path take its Windows form.
//
// Threads: every function may be called on any thread. Calls that read or write the
// sandbox's table files (registry, processes, attributes) are serialised by the layer.

#include <juce_core/juce_core.h>

#include <memory>

namespace WindowsPlatform
{

//==============================================================================
// Sandbox and paths

/** The sandbox root: $QUORVANE_WINDOWS_ROOT, or ~/.local/share/quorvane-windows without it.
    Read at every call. A root without a drive folder is first laid out as a fresh Windows
    machine ("C:/Program Files", "C:/ProgramData/Microsoft/Windows/Start Menu/Programs" and
    the user's "C:/Users/<user>/AppData/Roaming"). */
juce::File getSandboxRoot();

/** True for "C:\..." and "C:/..." (any drive letter, either case): a path on a drive. */
bool isDrivePath (const juce::String& windowsPath);

/** The host file of a Windows path on a drive: "C:\a\b" and "C:/a/b" both give <root>/C/a/b.
    "." and ".." parts are resolved first and may not climb above the drive. Anything else
    (no drive, "/usr/bin", "\\server\share", a relative path, a climb above the drive) gives
    juce::File() (the invalid, empty file), never a host path. */
juce::File toHostPath (const juce::String& windowsPath);

/** The Windows form of a host file inside the sandbox's drive folders, with backslashes
    ("C:\Program Files\Quorvane"); a drive root gives "C:\". Empty for a file outside them. */
juce::String toWindowsPath (const juce::File& hostFile);

/** Whether the installation may write (or run) hostFile: it must lie in a drive folder of the
    sandbox, and neither it nor any folder between the sandbox root and it may be a symbolic
    link. The installation makes no folder links and writes no file through a link, so such a
    link was made by someone else and may lead anywhere, also outside the root; with none, the
    file's real path lies inside the root. Fails with a message naming the path or the link. */
juce::Result checkDestination (const juce::File& hostFile);

/** Why the calling thread's last registry, shortcut, attribute, process or elevation call
    failed (a table that could not be read or written, is damaged or too large, sits behind a
    link or stays locked), naming the file; empty after one that succeeded. A registry look-up
    that finds nothing leaves it empty; one whose hive cannot be read names the hive. As
    GetLastError with FormatMessage. */
juce::String getLastErrorText();

//==============================================================================
// Known folders (SHGetSpecialFolderPathW)

enum class KnownFolder
{
    userAppData,  // CSIDL_APPDATA: C:\Users\<user>\AppData\Roaming
    commonAppData // CSIDL_COMMON_APPDATA: C:\ProgramData
};

/** The folder's Windows path with backslashes, as the shell reports it; no folder is created.
    Empty when the query fails (a test switch makes it fail). */
juce::String getKnownFolderPath (KnownFolder folder);

//==============================================================================
// The own executable (GetModuleFileNameA)

/** The running program's executable. It lies outside the sandbox (it is a program of the
    build), so it is given as a host file. juce::File() when it cannot be read (a test
    switch). */
juce::File getOwnExecutableFile();

//==============================================================================
// Administrator check and elevated relaunch

/** Whether the process counts as running with administrator rights: $QUORVANE_WINDOWS_ADMIN
    "1" or "0" decides; without it, whether the effective user id is 0. */
bool isUserAdmin();

/** One ShellExecuteExA request. */
struct ShellExecuteRequest
{
    juce::String verb;       // "runas" for the elevated relaunch
    juce::File file;         // the program (host file; see getOwnExecutableFile)
    juce::String parameters; // empty: the relaunched copy gets no arguments
    int showCommand = 1;     // SW_SHOWNORMAL
};

/** What ShellExecuteExA gave back: success, or failure with GetLastError's code. */
struct ShellExecuteResult
{
    bool succeeded = false;
    int lastError = 0;
};

/** GetLastError after the user cancelled the elevation prompt. */
constexpr int errorCancelled = 1223;

/** GetLastError for any other refused relaunch. */
constexpr int errorAccessDenied = 5;

/** Asks for a program to be started (verb "runas": elevated). Every request is recorded in the
    sandbox. The outcome comes from $QUORVANE_WINDOWS_RUNAS: "ok" starts the program as a new,
    detached process that counts as administrator ($QUORVANE_WINDOWS_ADMIN=1) and succeeds;
    "cancel" fails with errorCancelled; "fail" or anything else (also unset) fails with
    errorAccessDenied. A request that cannot be recorded is not made: it fails with
    errorAccessDenied, and getLastErrorText names the record's file. Blocks only as long as
    starting the process takes. */
ShellExecuteResult shellExecute (const ShellExecuteRequest& request);

//==============================================================================
// Processes (EnumProcesses, OpenProcess, GetModuleBaseNameA, TerminateProcess)

/** One running process as the installer sees it. */
struct ProcessInfo
{
    juce::uint32 id = 0;
    juce::String baseName; // the base name of its first module, e.g. "Quorvane Hub.exe"
};

/** Fills processes with every running process that can be opened and whose module name can
    be read, in table order. False when the process list cannot be read at all; getLastErrorText
    then names it. */
bool enumerateProcesses (juce::Array<ProcessInfo>& processes);

/** Ends the process with this id. False when there is no such process or it refuses to end. */
bool terminateProcess (juce::uint32 id);

//==============================================================================
// Launcher (CreateProcess of one command line, as juce::ChildProcess does on Windows)

/** A Windows command line taken apart. */
struct ParsedCommandLine
{
    juce::String programPath;    // the program in Windows form, as resolved
    juce::File program;          // its host file
    juce::StringArray arguments; // the arguments after the program, split by Windows rules
};

/** Splits an argument text by the rules of Windows' C runtime: blanks and tabs separate,
    double quotes group (a doubled quote inside quotes is a literal quote), 2n backslashes
    before a quote give n backslashes and a quote that groups, 2n+1 give n and a literal
    quote; other backslashes are literal. */
juce::StringArray splitCommandLineArguments (const juce::String& text);

/** Finds the program of a command line as CreateProcess does without an application name: a
    quoted first token is the program; otherwise each blank-separated prefix is tried from the
    shortest, with ".exe" appended when its file name has no extension, and the first that
    names an existing file wins. The program must be on a drive (toHostPath). Fails with a
    message when no prefix names a file. */
juce::Result parseCommandLine (const juce::String& commandLine, ParsedCommandLine& result);

/** Starts a Windows command line as a child process whose standard output and standard error
    are both captured (read them through juce::ChildProcess). A program whose file starts with
    "#!" runs through /bin/sh; a host program (ELF) is given its execute permission when a zip
    extraction left it without. Null, with the reason in errorMessage when it is given, when the
    program cannot be found or started. */
std::unique_ptr<juce::ChildProcess> startProcess (const juce::String& commandLine,
                                                  juce::String* errorMessage = nullptr);

//==============================================================================
// Registry (RegCreateKeyExA, RegOpenKeyExA, RegSetValueExA; JUCE's WindowsRegistry helpers)

enum class RegistryHive
{
    localMachine, // HKEY_LOCAL_MACHINE, "HKLM"
    currentUser   // HKEY_CURRENT_USER, "HKCU"
};

/** Creates the key and any missing key above it, or opens it when it exists. Key paths are
    "\"-separated and compared without regard to letter case; a key keeps the spelling it was
    created with. False when the create fails (a test can make it fail). */
bool createRegistryKey (RegistryHive hive, const juce::String& keyPath);

/** Whether the existing key can be opened for all access (a test can make it fail). False
    also when the hive cannot be read; getLastErrorText then names it. */
bool openRegistryKey (RegistryHive hive, const juce::String& keyPath);

/** Sets a REG_SZ value (text) of an existing key; a new value goes after the key's existing
    ones, an existing value keeps its place. An empty valueName is the key's default value.
    False when the key does not exist or the write fails (a test can make it fail). */
bool setRegistryString (RegistryHive hive, const juce::String& keyPath, const juce::String& valueName, const juce::String& text);

/** Deletes a key that has no subkeys, with its values (RegDeleteKeyA). False when the key does
    not exist, has subkeys, or the change cannot be saved. */
bool deleteRegistryKey (RegistryHive hive, const juce::String& keyPath);

/** Reads a value as juce::WindowsRegistry::getValue does: fullPath is the hive
    ("HKEY_LOCAL_MACHINE", "HKLM", "HKEY_CURRENT_USER" or "HKCU"), the key path and the value
    name, all "\"-separated (a trailing "\" names the default value). REG_SZ gives its text,
    REG_DWORD its decimal text as a signed 32-bit number; a missing key or value, or any other type, gives "".
    A hive that cannot be read gives "" too, and then getLastErrorText names it (empty after any
    other look-up): what it holds is unknown, not missing. */
juce::String getRegistryValueAsText (const juce::String& fullPath);

/** Registers a file type for the current user below HKCU\Software\Classes, writing in order:
    <extension> = symbolicName, <symbolicName> = description, and
    <symbolicName>\shell\open\command = "<executable>" "%1" (program path quoted). Stops at the
    first failure and returns false. executablePath is in Windows form. */
bool registerFileAssociation (const juce::String& extension, const juce::String& symbolicName,
                              const juce::String& description, const juce::String& executablePath);

//==============================================================================
// Files: shortcuts, symbolic links, attributes

/** What a ".lnk" shortcut holds. Paths are in Windows form. */
struct Shortcut
{
    juce::String target;
    juce::String description;
    juce::String arguments;
    juce::String workingFolder;
};

/** Saves a shortcut at linkFile, as juce::File::createShortcut does: the folder must exist; the
    record is written whole beside it and then replaces an existing file there. False, with
    nothing new left and an existing file as it was, when any step fails (a full disk). */
bool createShortcut (const juce::File& linkFile, const Shortcut& shortcut);

/** Reads the shortcut at linkFile; false when it is missing or not a shortcut record. */
bool readShortcut (const juce::File& linkFile, Shortcut& shortcut);

/** Creates a file symbolic link at linkFile pointing to targetPath (Windows form, mapped to its
    host path, which need not exist), as juce::File::createSymbolicLink with overwriting does:
    an existing symbolic link there (also a dangling one) is replaced; an existing file or
    folder that is not a link makes it fail, and so does a missing folder or a target that is
    not on a drive. */
bool createSymbolicLink (const juce::File& linkFile, const juce::String& targetPath);

/** File attributes, combined as bits. */
enum FileAttribute
{
    fileAttributeReadOnly = 1,
    fileAttributeHidden = 2
};

/** Replaces the attributes of an existing file (a combination of FileAttribute bits). A
    read-only file also loses its write permission on the host. False for a missing file. */
bool setFileAttributes (const juce::File& file, int attributes);

/** The attributes last set on the file; 0 for none or a missing file. When the attributes
    table cannot be read, whether the file is hidden is unknown: only its read-only bit is
    given, and getLastErrorText names the table. */
int getFileAttributes (const juce::File& file);

} // namespace WindowsPlatform
