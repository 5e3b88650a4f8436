// The application's side of the external coupling: the wait for the other
// program's semaphore file before a step, the publication of the own grids,
// statistics and semaphore file after it, and the semaphore protocol itself.
//
// A wait is due when the coupling interval has changed since the last wait
// (letter I: every step; H, D, M, Y: the hour, day, month or year of the
// step differs); a publication when the date of the next step starts a new
// interval, or the run has ended. With D and hourly steps: after the last
// step of a day publish, before the first step of the next day wait. Only a
// wait moves the date of the last synchronisation. Routing-only runs never
// synchronise.
//
// The semaphore file waited for is read relative to the initial-state
// directory, as the other program's grids are; the published one is written
// relative to the output directory, as the grids and statistics written for
// the other program are.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "frame/error_codes.h"
#include "app/menu_input.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

constexpr const char* kTemporarySemaphore = "Orvan_NRX_temporary_semaphore.file";
constexpr const char* kFinishCommand = "Command=Finish;";
constexpr const char* kDoneSuffix = "_Done";
constexpr const char* kCommandKey = "Command=";
// Characters of the semaphore file's first line that are looked at.
constexpr size_t kSemaphoreLineChars = 2400;

constexpr const char* kWaitMenuHead = "SKIP: \n\nCtrl-C pressed while waiting for ";
constexpr const char* kWaitMenuTail =
    "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving buffers!\n\nchoose one of the above "
    "options: ";

// CtrlCState values of the commands and of the wait's menu.
constexpr int kGoOn = 0;
constexpr int kCancelNow = 2;
constexpr int kHighestAnswer = 3;

// Whether the interval of `letter` differs between the two dates; never for
// a letter that is no interval.
bool IntervalChanged(char letter, const ModelDate& date, long year, long month, long day, long hour)
{
    switch (letter) {
    case 'I': return true;
    case 'H': return date.hour != hour;
    case 'D': return date.day != day;
    case 'M': return date.month != month;
    case 'Y': return date.year != year;
    default: return false;
    }
}

// The CtrlCState a semaphore file's first line asks for; none without a
// known command.
std::optional<int> CommandOf(const std::string& line)
{
    const size_t key = line.find(kCommandKey);
    if (key == std::string::npos) return std::nullopt;
    size_t end = key + std::char_traits<char>::length(kCommandKey);
    const size_t start = end;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_')) ++end;
    const std::string word = line.substr(start, end - start);
    if (word.find("SaveAndContinue") != std::string::npos) return 3;
    if (word.find("Continue") != std::string::npos) return 0;
    if (word.find("Finish") != std::string::npos) return 1;
    if (word.find("StopWithoutSaving") != std::string::npos) return 2;
    return std::nullopt;
}

// Sleeps once; a signal cuts the sleep short, so that Ctrl-C is answered at
// the next poll rather than after the whole interval.
void SleepMilliseconds(long intervalMs)
{
    if (intervalMs <= 0) return;
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(intervalMs / 1000);
    pause.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}

}  // namespace

void WriteSemaphoreFile(DiagStream& log, const std::string& target, const std::string& text)
{
    const auto fail = [&](int code, int error) {
        log << "ERROR: error writing " << target << ": " << std::strerror(error) << kEndEntry;
        throw ModelError{code};
    };
    // Next to the target, so that the rename stays within one file system
    // and replaces the target at once; created exclusively under a unique
    // name, so that two programs sharing the folder never share it.
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::string temporary = ((folder.empty() ? std::filesystem::path(".") : folder) / kTemporarySemaphore).string();
    temporary += ".XXXXXX";
    SigintGuard guard;
    const int fd = mkstemp(temporary.data());
    if (fd < 0) fail(err::kGridOpenWrite, errno);
    // Readable by the other program, as a file created with fopen would be.
    fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        fail(err::kGridCloseWrite, error);
    }
}

long ModellApplication::Delay(long ticks)
{
    const std::clock_t start = std::clock();
    std::clock_t now = start;
    while (static_cast<long>(now - start) < ticks && now != static_cast<std::clock_t>(-1)) now = std::clock();
    return static_cast<long>(now);
}

int ModellApplication::WaitForFile(const std::string& path, long intervalMs)
{
    try {
        *log << "waiting for external synchronisation file " << path << "...";
        std::optional<SigintGuard> guard;
        CFile file;
        for (;;) {
            guard.emplace();
            file = OpenCFile(path, "r");
            if (file) break;
            guard.reset();
            // Only a new Ctrl-C asks: an answer of an earlier menu (1 or 3)
            // stays in the CtrlCState for the step.
            if (TakeCtrlCPressed()) {
                CtrlCState = 0;
                *log << kWaitMenuHead << path << kWaitMenuTail << kEndEntry;
                int answer = MenuInput(*menuInput);
                if (answer > kHighestAnswer) answer = kGoOn;
                if (answer == kCancelNow) throw ModelError{err::kCancelledByUser};
                CtrlCState = answer;
                InstallCtrlCHandler();
            }
            SleepMilliseconds(intervalMs);
            InstallCtrlCHandler();
        }
        *log << "found it! " << kEndEntry;

        std::string line;
        for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get())) {
            if (line.size() < kSemaphoreLineChars) line.push_back(static_cast<char>(c));
        }
        if (const std::optional<int> state = CommandOf(line)) CtrlCState = *state;
        return 1;
    } catch (const ModelError&) {
        *log << "FATAL: Exception in Modellapplication::WaitForFile() caught!" << kEndEntry;
        throw;
    }
}

void ModellApplication::SynchronizeBeforeStep()
{
    if (routingOnly || !settings->IsCoupled()) return;
    couplingInterval = settings->GetCouplingMode();
    const ModelDate& date = currentDate;
    if (!IntervalChanged(couplingInterval, date, lastSyncYear, lastSyncMonth, lastSyncDay, lastSyncHour)) return;

    std::string semaphore = settings->GetSemaphoreFile();
    PrependDirectory(modelSettings.initialStateDirectory, semaphore);
    WaitForFile(semaphore, static_cast<long>(settings->GetWaitInterval()));
    lastSyncYear = static_cast<long>(date.year);
    lastSyncMonth = static_cast<long>(date.month);
    lastSyncDay = static_cast<long>(date.day);
    lastSyncHour = static_cast<long>(date.hour);
    settings->ReadExternalGrids(date.year, date.month, date.day, date.hour);
    if (settings->HasGWTableExtern()) unsaturatedZone->CalcGroundwaterLevelInProfile(settings->GetExternalTimestep());
}

void ModellApplication::PublishAfterStep()
{
    if (routingOnly || !settings->IsCoupled()) return;
    // After the end-of-data test interpolator 1 stands at the next step.
    if (meteoCount > 0) currentDate = DateOf(*interpolators[1]);
    const ModelDate& date = currentDate;
    couplingInterval = settings->GetCouplingMode();
    const bool ended = endOfRun != 0;
    if (!ended && !IntervalChanged(couplingInterval, date, lastSyncYear, lastSyncMonth, lastSyncDay, lastSyncHour)) {
        settings->AccumulateExternalStatistics();
        return;
    }
    settings->WriteExternalStatistics(static_cast<int>(date.hour), static_cast<int>(date.day),
                                      static_cast<int>(date.month), static_cast<int>(date.year),
                                      ended || date.hour != lastSyncHour, ended || date.day != lastSyncDay,
                                      ended || date.month != lastSyncMonth, ended || date.year != lastSyncYear);
    std::string inform = settings->GetInformSemaphoreFile();
    PrependDirectory(modelSettings.outputDirectory, inform);
    if (!ended) {
        WriteSemaphoreFile(*log, inform, settings->GetInformSemaphoreContent());
        return;
    }
    WriteSemaphoreFile(*log, inform, kFinishCommand);
    WriteSemaphoreFile(*log, inform + kDoneSuffix, kFinishCommand);
}
