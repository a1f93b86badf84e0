// The whole program in this process: settings, registration, command line, main window and
// shutdown, with scripted boxes and the simulator as the instrument.
#include "app/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QTranslator>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/main_window.h"
#include "platform/instance_marker.h"
#include "platform/program_path.h"
#include "platform/qt/qt_window_system.h"
#include "settings/registry_settings.h"
#include "state/app_state.h"
#include "state/menus.h"
#include "state/messages.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/modal_script.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("VT310_REGISTRY", store.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        set_program_path_for_tests(files.file("vt310"));
    }
    ~ProgramTest() override {
        set_program_path_for_tests({});
        set_modal_interactions_closed(false);  // a close asked here ends with this test
    }

public:
    // Settings as a finished registration leaves them, logging to `log` when given.
    void store_settings(const std::string& log = {}) {
        AppState settings;
        set_defaults(settings);
        settings.port_number = 1;
        if (!log.empty()) {
            set_log_file_name(settings, log.c_str());
            settings.log_enabled = true;
            settings.log_format = LogFormat::LIST;
            settings.log_interval_s = 1;
        }
        ASSERT_TRUE(save_settings(settings, SETTINGS_ALL));
    }
    MainWindow* main_window() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) return m;
        return nullptr;
    }
    QString status_line() const {
        MainWindow* m = main_window();
        return m ? m->item_as<QLabel>(ITEM_STATUS)->text() : QString();
    }

protected:
    bool key_exists() const { return fs::exists(store.path() / "Software/VALSEN/VT-310A/2.1"); }

    TempFolder ports, store, runtime, files;
    QtWindowSystem qt_windows;
    ScriptedMessageBoxes boxes;
    RecordedHelp help;
    sim::Simulator sim;
};

TEST_F(ProgramTest, RegistrationWritesEveryValueToAFreshStore) {
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    boxes.answer_next(IDYES);
    ModalScript script;
    script.then("Port szeregowy", [](QWidget* dialog) {
        auto* list = dialog->findChild<QComboBox*>();
        for (int i = 0; i < list->count(); ++i)
            if (list->itemText(i).startsWith("COM1")) list->setCurrentIndex(i);
        ModalScript::press(dialog, "O&K");
    });
    script.then("Rejestracja wyników", [](QWidget* dialog) { ModalScript::press(dialog, "O&K"); });
    script.then("Kolory", [](QWidget* dialog) { ModalScript::press(dialog, "O&K"); });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (status_line() == "Pomiar --> OK") request_program_close();
    });
    closer.start(20);
    EXPECT_EQ(run_program("", qt_windows), 0);
    EXPECT_TRUE(script.finished());
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown()[0].text, "Czy chcesz zarejestrować ten program w systemie?");
    const fs::path key = store.path() / "Software/VALSEN/VT-310A/2.1";
    for (const char* value : {"Log.dword", "Log File.sz", "Interval.dword", "Format.dword", "Port.dword",
                              "Colors.binary", "History.binary"})
        EXPECT_TRUE(fs::exists(key / value)) << value;
    EXPECT_EQ(fs::file_size(key / "Log File.sz"), 260u);
    AppState loaded;
    set_defaults(loaded);
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.port_number, 1);
}

TEST_F(ProgramTest, DecliningTheRegistrationEndsWithCodeOneAndLeavesNoKey) {
    boxes.answer_next(IDNO);
    EXPECT_EQ(run_program("", qt_windows), 1);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(key_exists());
}

TEST_F(ProgramTest, CancellingARegistrationDialogSaysItWasInterrupted) {
    boxes.answer_next(IDYES);
    ModalScript script;
    script.then("Port szeregowy", [](QWidget* dialog) { ModalScript::press(dialog, "&Anuluj"); });
    EXPECT_EQ(run_program("", qt_windows), 1);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "Rejestracja w systemie została przerwana!");
    EXPECT_EQ(shown[1].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(shown[1].owner, NO_WINDOW);
    EXPECT_FALSE(key_exists());
}

TEST_F(ProgramTest, AnInvalidCommandLineEndsBeforeAnyWindow) {
    store_settings();
    EXPECT_EQ(run_program("-m60", qt_windows), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Błędny parametr w linii wywołania!");
    EXPECT_EQ(main_window(), nullptr);
}

TEST_F(ProgramTest, ASecondInstanceRunsWithUninstallGrayed) {
    store_settings();
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    InstanceMarker first;
    ASSERT_EQ(first.create(), InstanceMarker::Result::FIRST_INSTANCE);
    bool grayed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (MainWindow* m = main_window()) {
            grayed = !m->menu_action(MENU_UNINSTALL)->isEnabled();
            request_program_close();
        }
    });
    closer.start(20);
    EXPECT_EQ(run_program("", qt_windows), 0);
    EXPECT_TRUE(grayed);
}

TEST_F(ProgramTest, ClosingEndsQuicklyInEverySituationWithTheLogClosed) {
    struct Case {
        const char* what;
        std::function<void(sim::Simulator&)> before;
        std::function<bool(ProgramTest&, sim::Simulator&)> reached;
    };
    const Case cases[] = {
        {"the instrument is silent",
         [](sim::Simulator& s) { s.inject_fault(sim::Fault::SILENCE, "", 100000); },
         [](ProgramTest& t, sim::Simulator&) { return t.main_window() != nullptr; }},
        {"a job waits in its restart pause",
         [](sim::Simulator&) {},
         [](ProgramTest& t, sim::Simulator& s) {
             if (t.main_window() && t.status_line() == "Pomiar --> OK") t.main_window()->menu_action(MENU_INITIALISE)->trigger();
             const auto r = s.received();
             return std::find(r.begin(), r.end(), "rst") != r.end();
         }},
        {"a modal dialog is open",
         [](sim::Simulator&) {},
         [](ProgramTest& t, sim::Simulator&) {
             QWidget* modal = QApplication::activeModalWidget();
             if (modal && modal->windowTitle() == "Rejestracja wyników") return true;
             static bool opened = false;  // the menu command is given once
             if (!opened && !modal && t.main_window() && t.status_line() == "Pomiar --> OK") {
                 opened = true;
                 QTimer::singleShot(0, [&t] { t.main_window()->menu_action(MENU_LOG_SETTINGS)->trigger(); });
             }
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = files.file(std::string("log-") + std::to_string(&c - cases) + ".csv");
        // Every situation is taken only once the log writer has written its first line.
        auto log_written = [this] {
            MainWindow* m = main_window();
            return m && m->item_as<QLabel>(ITEM_LOG_STATUS)->text().startsWith("Rejestracja do pliku co");
        };
        store_settings(log);
        sim::Simulator instrument;
        ASSERT_TRUE(instrument.start(ports.file("COM1")));
        c.before(instrument);
        boxes.answer_next(IDYES);  // empty the log file if asked
        QElapsedTimer since_close;
        bool asked = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!asked && log_written() && c.reached(*this, instrument)) {
                asked = true;
                since_close.start();
                request_program_close();
            }
        });
        closer.start(20);
        EXPECT_EQ(run_program("", qt_windows), 0);
        ASSERT_TRUE(asked);
        EXPECT_LT(since_close.elapsed(), 2000);
        // The log holds its header and complete lines only: it was flushed and closed.
        std::ifstream in(log, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.rfind("Data i Godzina,", 0), 0u) << bytes;
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        const int fd = ::open(log.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // nobody holds it any more
        ::close(fd);
    }
}

// Every file of a folder and its bytes.
std::map<std::string, std::string> files_and_bytes(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
        }
    return out;
}

TEST_F(ProgramTest, ATerminationSignalDuringTheStartOpensNoFurtherDialogAndStoresNothing) {
    const struct {
        const char* what;
        bool instrument;
        const char* log;  // in the files folder, or none
        const char* box;  // up when the signal comes
    } cases[] = {
        {"the port fails its test", false, nullptr, "Wybrany port szeregowy jest już zajęty."},
        {"the log file cannot be opened", true, "missing/log.csv",
         "Wybrany plik rejestracji wyników pomiaru jest niedostępny."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_settings(c.log ? files.file(c.log) : std::string());
        const auto stored_before = files_and_bytes(store.path());
        sim::Simulator instrument;
        if (c.instrument) ASSERT_TRUE(instrument.start(ports.file("COM1")));
        else std::ofstream(ports.file("COM1")) << "";  // a file, not a terminal: the port fails
        std::vector<std::string> shown;
        // The signal comes while the box is up: its close runs in the box's event loop.
        const MessageBoxHandler previous = install_message_box_handler([&](const MessageBoxRequest& request) {
            shown.push_back(request.text);
            request_program_close();
            QCoreApplication::processEvents();
            return IDOK;
        });
        QStringList opened;  // dialogs that opened after the signal, ended at once to go on
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && !qobject_cast<MainWindow*>(dialog) && dialog->isVisible()) {
                opened << dialog->windowTitle();
                dialog->done(0);
            }
        });
        watcher.start(20);
        bool ran_on = false;  // the start went on as if no signal had come
        QTimer give_up;
        give_up.setSingleShot(true);
        QObject::connect(&give_up, &QTimer::timeout, [&] {
            ran_on = true;
            request_program_close();
        });
        give_up.start(20000);
        run_program("", qt_windows);
        install_message_box_handler(previous);
        EXPECT_FALSE(ran_on);
        EXPECT_EQ(shown, std::vector<std::string>{c.box});
        EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
        EXPECT_EQ(files_and_bytes(store.path()), stored_before);
    }
}

// ctest names the program; run by hand, it is the one at the top of the build folder.
std::string program_file() {
    return getenv("VT310_PROGRAM") ? getenv("VT310_PROGRAM")
                                   : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vt310").string();
}

TEST(QtTranslation, QtsOwnDialogsSpeakPolishWhateverTheLocale) {
    ScopedLocale english("en_US.UTF-8");
    QTranslator* polish = load_polish_translation();
    ASSERT_NE(polish, nullptr) << "qtbase_pl.qm (Debian qt6-translations-l10n) is missing";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Anuluj");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "Nazwa &pliku:");
    QCoreApplication::removeTranslator(polish);
    delete polish;
}

// Runs the program to its end with `arguments`, its standard output (unless `out` is empty)
// and error written to files; `status` as waitpid gives it.
void run_to_files(const std::string& program, const std::vector<std::string>& arguments, const std::string& out,
                  const std::string& errors, int& status) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(ProgramTest, WithoutAUsableDisplayTheProgramSaysSoAndExitsWithOne) {
    const struct {
        const char* what;
        const char* display;  // nullptr: unset
        const char* platform;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no display at all", nullptr, nullptr, {}},
        {"a display nobody serves", ":987", nullptr, {}},
        {"an unknown platform", ":987", nullptr, {"-platform", "bogus"}},
        {"an unknown platform from the environment", nullptr, "bogus", {}},
    };
    const std::string program = program_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable display("DISPLAY", c.display);
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
        const std::string errors = files.file("stderr.txt");
        int status = 0;
        ASSERT_NO_FATAL_FAILURE(run_to_files(program, c.arguments, "", errors, status));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(errors);
        const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(said.find("vt310: "), std::string::npos) << said;
        EXPECT_NE(said.find("xvfb-run"), std::string::npos) << said;
    }
}

// Asked from a terminal, --help and --version answer there and end, with no display needed
// and no box to wait on; the rest of the line is not looked at.
TEST_F(ProgramTest, HelpAndVersionArePrintedOnStandardOutputWithCodeZero) {
    const struct {
        std::vector<std::string> arguments;
        const char* begins;
        const char* names;
    } cases[] = {
        {{"--help"}, "usage: vt310 [FILE]", "-pN"},
        {{"-p3", "--help", "-x"}, "usage: vt310 [FILE]", "--version"},
        {{"--version"}, "vt310 ", "."},
    };
    const std::string program = program_file();
    ScopedVariable display("DISPLAY", nullptr);
    ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const std::string out = files.file("stdout.txt"), errors = files.file("stderr.txt");
        int status = 0;
        ASSERT_NO_FATAL_FAILURE(run_to_files(program, c.arguments, out, errors, status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream printed(out), complained(errors);
        const std::string said{std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>()};
        const std::string error_text{std::istreambuf_iterator<char>(complained), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(said.starts_with(c.begins)) << said;
        EXPECT_NE(said.find(c.names), std::string::npos) << said;
        EXPECT_EQ(error_text, "");
    }
}

TEST_F(ProgramTest, TheProgramClosesOnSigtermWithCodeZero) {
    store_settings();
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    const std::string program = program_file();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(sim.wait_for_commands([](const std::vector<std::string>& r) {
        return std::count(r.begin(), r.end(), "tim") >= 2;
    }));
    QElapsedTimer since_signal;
    since_signal.start();
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_LT(since_signal.elapsed(), 2000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
}  // namespace
