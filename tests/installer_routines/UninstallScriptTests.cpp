#include "installer/routines/UninstallScript.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using WindowsPlatform::TestHooks::ScopedSandbox;

/** A sandbox with the installation's usual records: the hub in its own folder, created by the
    installation, and the tools in the common application-data folder. */
class UninstallScriptTest : public ::testing::Test
{
protected:
    UninstallScriptTest() { scriptFile().getParentDirectory().createDirectory(); }

    UninstallScriptContents makeContents() const
    {
        UninstallScriptContents contents;
        contents.appName = "Quorvane Hub";
        contents.files = { "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe",
                           "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe" };
        contents.keyPath = getUninstallKeyPath ("5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3A8");
        contents.scriptFolder = "C:\\Program Files\\Quorvane\\Quorvane Hub";
        contents.createdFolders = { "C:/Program Files/Quorvane", "C:/Program Files/Quorvane/Quorvane Hub", "C:/ProgramData/Quorvane/Quorvane Hub" };
        return contents;
    }

    juce::File scriptFile() const
    {
        return sandbox.getDrive().getChildFile ("Program Files/Quorvane/Quorvane Hub/Uninstall Quorvane Hub.bat");
    }

    ScopedSandbox sandbox;
};

juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\n", "\r\n");
}

const char* const expectedHead = R"(@echo off
cd /d "%~dp0"
cls
echo Uninstalling Quorvane Hub...
echo Please wait...

:: A quiet uninstall (--headless) ends without waiting for a key
set "QUIET="
if /i "%~1"=="--headless" set "QUIET=1"
if /i "%~2"=="--headless" set "QUIET=1"

:: Check if the script has been passed the "elevated" argument
if "%~1"=="elevated" goto :Elevated

:: Check for admin privileges
net session >nul 2>&1
if %errorLevel% == 0 (
    echo Already running as administrator
    goto :Elevated
) else (
    echo Not running as administrator. Trying to elevate...
    if defined QUIET (
        powershell -Command "Start-Process -FilePath '%~f0' -ArgumentList 'elevated','--headless' -Verb RunAs"
    ) else (
        powershell -Command "Start-Process -FilePath '%~f0' -ArgumentList 'elevated' -Verb RunAs"
    )
    exit /b
)

:: Elevated tasks
:Elevated
echo Deleting files...
)";

juce::String expectedProcessBlock (const juce::String& name, int number)
{
    const auto label = "retry" + juce::String (number);

    return "echo Checking for running process " + name + "...\n"
                                                         "taskkill /im \"" +
           name + "\" /f 2>nul\n"
                  "setlocal EnableDelayedExpansion\n"
                  "set counter=0\n"
                  ":" +
           label + "\n"
                   "set pid=\n"
                   "for /f \"tokens=2 delims==\" %%i in ('wmic process where \"name='" +
           name + "'\" get ProcessId /value') do set pid=%%i\n"
                  "if defined pid (\n"
                  "    timeout /t 1 >nul\n"
                  "    set /a counter+=1\n"
                  "    if !counter! lss 30 (\n"
                  "        goto " +
           label + "\n"
                   "    ) else (\n"
                   "        echo Process termination timed out.\n"
                   "    )\n"
                   "    set pid=\n"
                   "    set counter=0\n"
                   ") else (\n"
                   "    echo Process " +
           name + " not running.\n"
                  ")\n"
                  "endlocal\n";
}
} // namespace

TEST_F (UninstallScriptTest, ScriptTextEndsProgramsRunsTheResetToolAndRemovesOnlyCreatedFolders)
{
    ASSERT_TRUE (writeUninstallScript (scriptFile(), makeContents()).wasOk());

    const auto expected = juce::String (expectedHead) + expectedProcessBlock ("Quorvane Hub.exe", 1) + "echo Deleting file Quorvane Hub.exe...\n"
                                                                                                       "del /f /q \"C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe\"\n" +
                          expectedProcessBlock ("Reset Quorvane Ports.exe", 2) + "echo Removing Quorvane Ports, this might take a while...\n"
                                                                                 "\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe\" -1\n"
                                                                                 "echo Deleting file Reset Quorvane Ports.exe...\n"
                                                                                 "del /f /q \"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe\"\n"
                                                                                 "echo Removing registry entry...\n"
                                                                                 "reg delete \"HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3A8}\" /f\n"
                                                                                 "echo Deleting uninstaller directory...\n"
                                                                                 "cd /d \"%TEMP%\"\n"
                                                                                 "echo Uninstallation finished.\n"
                                                                                 "if not defined QUIET pause\n"
                                                                                 "(goto) 2>nul & rmdir /s /q \"C:\\Program Files\\Quorvane\\Quorvane Hub\""
                                                                                 " & rmdir \"C:\\ProgramData\\Quorvane\\Quorvane Hub\" 2>nul"
                                                                                 " & rmdir \"C:\\Program Files\\Quorvane\" 2>nul\n";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (scriptFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), withCrLf (expected));
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
}

TEST_F (UninstallScriptTest, AFolderThatExistedBeforeKeepsEverythingButTheInstalledFiles)
{
    auto contents = makeContents();
    contents.createdFolders = {};

    ASSERT_TRUE (writeUninstallScript (scriptFile(), contents).wasOk());
    const auto text = scriptFile().loadFileAsString();

    EXPECT_TRUE (text.contains ("echo Deleting uninstaller...\r\n"));
    EXPECT_TRUE (text.endsWith ("if not defined QUIET pause\r\n(goto) 2>nul & del /f /q \"%~f0\"\r\n"));
    EXPECT_FALSE (text.contains ("rmdir"));
}

TEST_F (UninstallScriptTest, EntriesAreNamedAndBlockedByTheirOwnSpelling)
{
    auto contents = makeContents();
    contents.files = { "C:/Tools/Viewer.EXE", "C:\\Tools\\reset quorvane ports.exe", "C:\\Tools\\readme.txt" };

    juce::String text;
    const auto result = createUninstallScriptText (contents, text);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_TRUE (text.contains (expectedProcessBlock ("C:/Tools/Viewer.EXE", 1))) << "cut at the last backslash before the slashes turn";
    EXPECT_TRUE (text.contains ("del /f /q \"C:\\Tools\\Viewer.EXE\"\n"));
    EXPECT_TRUE (text.contains ("echo Deleting file C:/Tools/Viewer.EXE...\n"));
    EXPECT_TRUE (text.contains (expectedProcessBlock ("reset quorvane ports.exe", 2)));
    EXPECT_FALSE (text.contains (" -1\n")) << "only the exact name runs the reset tool";
    EXPECT_FALSE (text.contains ("process readme.txt"));
    EXPECT_TRUE (text.contains ("echo Deleting file readme.txt...\ndel /f /q \"C:\\Tools\\readme.txt\"\n"));
    EXPECT_FALSE (text.contains (":retry3"));
}

TEST_F (UninstallScriptTest, TextsThatCouldAddACommandRefuseTheWholeScript)
{
    struct Case
    {
        const char* what;
        std::function<void (UninstallScriptContents&)> change;
    };

    const Case cases[] = {
        { "ampersand in the name", [] (auto& c)
          { c.appName = "Hub & calc.exe"; } },
        { "percent in the name", [] (auto& c)
          { c.appName = "Hub %PATH%"; } },
        { "line end in the name", [] (auto& c)
          { c.appName = "Hub\r\ndel /q C:\\*"; } },
        { "quote in the name", [] (auto& c)
          { c.appName = "Hub\" & calc"; } },
        { "pipe in the name", [] (auto& c)
          { c.appName = "Hub | calc"; } },
        { "caret in the name", [] (auto& c)
          { c.appName = "Hub^"; } },
        { "bang in the name", [] (auto& c)
          { c.appName = "Hub!PATH!"; } },
        { "redirection in a file", [] (auto& c)
          { c.files.add ("C:\\Tools\\a>b.exe"); } },
        { "single quote in a file", [] (auto& c)
          { c.files.add ("C:\\Tools\\it's.exe"); } },
        { "parenthesis in a program name", [] (auto& c)
          { c.files.add ("C:\\Tools\\Tool (1).exe"); } },
        { "file off any drive", [] (auto& c)
          { c.files.add ("/etc/passwd"); } },
        { "file climbing out", [] (auto& c)
          { c.files.add ("C:\\Tools\\..\\..\\Windows\\x.dll"); } },
        { "created folder with ampersand", [] (auto& c)
          { c.createdFolders.add ("C:\\Users\\a&b"); } },
        { "created folder off any drive", [] (auto& c)
          { c.createdFolders.add ("\\\\server\\share"); } },
        { "quote in the key", [] (auto& c)
          { c.keyPath = getUninstallKeyPath ("x\" & calc & \""); } },
    };

    for (const auto& c : cases)
    {
        scriptFile().create();
        auto contents = makeContents();
        c.change (contents);

        const auto result = writeUninstallScript (scriptFile(), contents);

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The uninstall script was not written")) << c.what;
        EXPECT_FALSE (scriptFile().exists()) << c.what << ": no stale script is left to register";
    }
}

TEST_F (UninstallScriptTest, FolderChosenByTheUserWithHostileCharactersRefusesTheScript)
{
    const auto chosen = sandbox.getDrive().getChildFile ("Users/me/Desktop & calc");
    ASSERT_TRUE (chosen.createDirectory());

    const auto script = chosen.getChildFile ("Uninstall Quorvane Hub.bat");
    auto contents = makeContents();
    contents.files = { "C:\\Users\\me\\Desktop & calc\\Quorvane Hub.exe" };

    EXPECT_TRUE (writeUninstallScript (script, contents).failed());
    EXPECT_FALSE (script.exists());
}

TEST_F (UninstallScriptTest, OrdinaryNamesAndFoldersAreAccepted)
{
    auto contents = makeContents();
    contents.appName = "Partiscope 2 Lite (Beta) v1.2-3_b";
    contents.files = { "C:\\Program Files (x86)\\Zepsonic\\Partiscope 2 Lite\\Partiscope 2 Lite.exe",
                       juce::String::fromUTF8 ("C:\\Users\\Zo\xc3\xab\\AppData\\Roaming\\Zepsonic\\[data]\\preset #1.ptpreset") };

    juce::String text;
    const auto result = createUninstallScriptText (contents, text);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST_F (UninstallScriptTest, AnExistingScriptIsReplacedCompletely)
{
    auto contents = makeContents();
    contents.files.add ("C:\\Tools\\Extra Tool.exe");
    ASSERT_TRUE (writeUninstallScript (scriptFile(), contents).wasOk());

    ASSERT_TRUE (writeUninstallScript (scriptFile(), makeContents()).wasOk());

    const auto text = scriptFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("Extra Tool"));
    EXPECT_EQ (scriptFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file stays behind";
}

TEST (UninstallScriptNames, KeyPathAndFileName)
{
    EXPECT_EQ (getUninstallKeyPath ("AbC-1"), "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{AbC-1}");
    EXPECT_EQ (getUninstallScriptFileName ("Quorvane Hub"), "Uninstall Quorvane Hub.bat");
}
