/*
 * Builds the update log window and handles its events. The constructor creates the controls, and
 * designControls() lays them out and wires their handlers. Each showing runs FormShow(), which
 * resets the log and progress bars, makes the folders, starts a check through Button1Click() and
 * stamps the settings. Both close paths clear temporary files only when mayClearTempFolder()
 * allows it, holding its lock meanwhile. Timer2 counts down to an automatic close, and a click on
 * a log of more than three lines stops it.
 */
#include "update/form4.h"

#include <chrono>

#include "app/context.h"
#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/files.h"

namespace zr::update {

TForm4* Form4 = nullptr;

TForm4::TForm4()
    : ui::Form("Form4"),
      PopupMenu1(*this, "PopupMenu1"),
      Memo1(*this, "Memo1"),
      Button1(*this, "Button1"),
      Button2(*this, "Button2"),
      Label1(*this, "Label1"),
      Label4(*this, "Label4"),
      ProgressBar1(*this, "ProgressBar1"),
      Label3(*this, "Label3"),
      ProgressBar2(*this, "ProgressBar2"),
      StatusBar1(*this, "StatusBar1"),
      Timer2(*this, "Timer2", 1, false),
      SaveDialog1(*this, "SaveDialog1") {
    // Runs in the body, after every member is built, since it configures and wires them.
    designControls();
}

TForm4::~TForm4() = default;

void TForm4::designControls() {
    setCaption("Update log");
    setClientSize(428, 287);
    setBorderStyle(ui::BorderStyle::Single);
    setBorderIcons({.systemMenu = true, .minimize = false, .maximize = false});
    setPosition(ui::FormPosition::ScreenCenter);
    ui::Font tahoma;
    tahoma.family = "Tahoma";
    tahoma.pixelSize = 11;
    setFont(tahoma);
    setPopupMenu(&PopupMenu1);
    onShow = [this] { FormShow(); };

    // The item is created here by the menu, so Savelogfile1 stays null until designControls() has
    // run.
    Savelogfile1 = &PopupMenu1.add("Savelogfile1", "Save log file");
    Savelogfile1->onClick = [this] { Savelogfile1Click(); };

    Memo1.setBounds(0, 0, 428, 121);
    Memo1.setReadOnly(true);
    Memo1.setVerticalScrollBar(true);
    Memo1.setWordWrap(false);
    Memo1.setLines({"Update log"});
    Memo1.setPopupMenu(&PopupMenu1);
    Memo1.setTabOrder(0);
    Memo1.onClick = [this] { Memo1Click(); };

    Button1.setBounds(8, 127, 113, 25);
    Button1.setCaption("Check for updates");
    Button1.setTabOrder(1);
    Button1.setTabStop(true);
    Button1.onClick = [this] { Button1Click(); };

    Button2.setBounds(354, 127, 66, 25);
    Button2.setCaption("Close");
    Button2.setTabOrder(2);
    Button2.setTabStop(true);
    Button2.onClick = [this] { Button2Click(); };

    ui::Font bold = font();
    bold.bold = true;
    Label1.setBounds(86, 162, 39, 13);
    Label1.setCaption("Label1");
    Label1.setFont(bold);

    Label4.setBounds(8, 185, 87, 13);
    Label4.setCaption("Current progress:");

    ProgressBar1.setBounds(8, 204, 412, 17);
    ProgressBar1.setSmooth(true);

    Label3.setBounds(8, 227, 85, 13);
    Label3.setCaption("Overall progress:");

    ProgressBar2.setBounds(8, 246, 412, 17);
    ProgressBar2.setSmooth(true);

    StatusBar1.setBounds(0, 268, 428, 19);

    Timer2.onTimer = [this] { Timer2Timer(); };

    SaveDialog1.title = "Save log";
    SaveDialog1.fileName = "update.log";
    SaveDialog1.defaultExt = "*.log";
    SaveDialog1.filter = "";
    SaveDialog1.hideReadOnly = true;
    SaveDialog1.extensionDifferent = true;
    SaveDialog1.enableSizing = true;

    // StartDownload reads these when a fetch begins: Agent becomes the user agent, AcceptTypes the
    // Accept header, and UseCache false adds the no-cache headers.
    HTTPGet1.AcceptTypes = "*/*";
    HTTPGet1.Agent = "Zo Daraziz";
    HTTPGet1.UseCache = false;
    // deliver() calls these on the GUI thread once the worker has finished; an exception from them
    // is shown in an error box before the fetch counts as ended.
    HTTPGet1.OnDoneFile = [this](const std::string& fileName, std::int64_t size) {
        HTTPGet1DoneFile(fileName, size);
    };
    HTTPGet1.OnError = [this] { HTTPGet1Error(); };
}

std::string TForm4::appFolder() const {
    return app::context().appFolder;
}

void TForm4::addLogLine(const std::string& line) {
    Memo1.addLine(line);
    // onLogLine sees each line after the memo has it, including lines logged while the window is
    // hidden.
    if (onLogLine) onLogLine(line);
}

// The folders are made in the application folder itself; the executable's path cut by
// the length of one particular file name would point elsewhere for any other name.
void TForm4::FormShow() {
    const std::string folder = appFolder();
    Memo1.clear();
    addLogLine("Update log:");
    ProgressBar1.setPosition(0);
    ProgressBar2.setPosition(0);
    // Made before Button1Click() so the check finds both folders.
    platform::createDirectory(data::blocklistsFolder(folder));
    platform::createDirectory(data::tempFolder(folder));
    Button1Click();
    StatusBar1.setText("");
    // Written as soon as Button1Click() returns, without looking at lastOutcome, so the stamp
    // marks a started check, not a successful one.
    data::IniFile(data::settingsPath(folder))
        .writeString(data::kSectionSecurity, data::kKeyLastUpdate,
                     data::lastUpdateStamp(std::chrono::system_clock::now()));
}

void TForm4::Button2Click() {
    const std::string folder = appFolder();
    // Held until the function returns, so no check can start while the manifest and the temp
    // folder are removed.
    platform::FileLock quiet;
    if (mayClearTempFolder(quiet)) {
        platform::deleteFile(data::downloadedManifestPath(folder));
        platform::removeEmptyDirectory(data::tempFolder(folder));
    }
    close();
}

void TForm4::Timer2Timer() {
    // Whatever the first interval, every later tick comes after 1000.
    Timer2.setInterval(1000);
    // With CloseCountdown at 3 before the first tick, the captions read 2, then 1, and the third
    // tick closes the window at 0.
    --CloseCountdown;
    Label1.setCaption("Window will be closed automatically in " + std::to_string(CloseCountdown) +
                      " seconds");
    if (CloseCountdown == 0) {
        // Nothing is left to count once the window is closed; a timer left running would
        // go on ticking with negative counts until the next check stops it.
        Timer2.setEnabled(false);
        close();
        // Taken after close(), and held through RecycleFolder so no check starts while the folder
        // goes.
        platform::FileLock quiet;
        if (mayClearTempFolder(quiet)) RecycleFolder(data::tempFolder(appFolder()));
    }
}

void TForm4::Memo1Click() {
    // On a log of three lines or fewer a click does nothing; past that it stops the countdown and
    // blanks its caption.
    if (Memo1.lineCount() > 3) {
        Timer2.setEnabled(false);
        Label1.setCaption("");
    }
}

}  // namespace zr::update
