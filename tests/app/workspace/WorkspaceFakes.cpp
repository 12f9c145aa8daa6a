/*
 * Replaces encoding and file inspection by recorded calls, flags and a map lookup, so that a test
 * decides when and how each task ends. StartTask sets working, Final sets allTerminated, and
 * ClearTasks resets both with the task count. Terminate, Final and Progress call the handlers in
 * Events directly, on the calling thread.
 */
#include "WorkspaceFakes.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>

void EnsureApplication() {
    // Static because QApplication keeps references to argc and argv for its whole life. An
    // application that already exists is reused.
    static int argc = 1;
    static char name[] = "workspace_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

int FakeEncoder::AddTask(const std::string& fileName, ffe::TInputOptions*) {
    // Logged before the check, so a refused call shows up in Calls too.
    Calls.push_back("AddTask " + fileName);
    if (working)
        throw std::runtime_error("Cannot AddTask while working.");
    // The index is the count before this task: 0, then 1. With three tasks, RemoveTask(0) leaves a
    // count of two, and the next AddTask returns 2.
    return tasks++;
}

bool FakeEncoder::SetOutputFile(int taskIndex, const std::string& fileName, ffe::TOutputOptions* options) {
    Calls.push_back("SetOutputFile " + std::to_string(taskIndex) + " " + fileName);
    if (failOutput) {
        lastError = "cannot open the output";
        return false;
    }
    // A copy of the options as they are at this call. Failed calls add nothing, so positions in
    // Outputs can differ from task indices.
    Outputs.push_back(*options);
    return true;
}

void FakeEncoder::RemoveTask(int taskIndex) {
    Calls.push_back("RemoveTask " + std::to_string(taskIndex));
    --tasks;
}

void FakeEncoder::ClearTasks() {
    // Thrown before logging, unlike in AddTask: a refused ClearTasks leaves no entry. After
    // StartTask, Final has to come first.
    if (working && !allTerminated)
        throw std::runtime_error("Cannot ClearTasks while working.");
    Calls.push_back("ClearTasks");
    working = false;
    allTerminated = false;
    tasks = 0;
}

void FakeEncoder::StartTask(int maxThreads) {
    Calls.push_back("StartTask " + std::to_string(maxThreads));
    if (failStart)
        throw std::runtime_error("Cannot StartTask while working.");
    working = true;
}

void FakeEncoder::StopTask(bool wait) {
    Calls.push_back(wait ? "StopTask wait" : "StopTask");
    // Runs for either value of wait. Stopping leaves working and allTerminated alone, so a test
    // that needs the tasks to end calls Final, perhaps from this hook.
    if (DuringStop)
        DuringStop();
}

void FakeEncoder::Terminate(int taskIndex, bool finished, const std::string& error, const std::string& warning) {
    ffe::TTerminateInfo info;
    info.TaskIndex = taskIndex;
    info.Finished = finished;
    // The flags follow from the texts: an empty error or warning means there was none. Finished is
    // passed on as given, whatever the error.
    info.Exception = !error.empty();
    info.ExceptionMsg = error;
    info.Warning = !warning.empty();
    info.WarningMsg = warning;
    Events.OnTerminate(info);
}

void FakeEncoder::Final() {
    // Set before the event, so that a handler may call ClearTasks at once.
    allTerminated = true;
    ffe::TTerminateInfo info;
    info.Finished = true;
    Events.OnTerminate(info);
}

void FakeEncoder::Progress(int taskIndex, int64_t outputTime, int64_t duration) {
    ffe::TProgressInfo info;
    info.TaskIndex = taskIndex;
    info.OutputTime = outputTime;
    info.Duration = duration;
    Events.OnProgress(info);
}

int FakeEncoder::CallCount(const std::string& call) const {
    return int(std::count(Calls.begin(), Calls.end(), call));
}

int FakeInspector::Alive = 0;

FakeInspector::FakeInspector(const std::map<std::string, FakeSource>& sources) : sources_(sources) { ++Alive; }

FakeInspector::~FakeInspector() { --Alive; }

bool FakeInspector::OpenFile(const std::string& fileName, const std::string&) {
    name_ = fileName;
    const auto it = sources_.find(fileName);
    opened_ = it != sources_.end();
    // Copied, so later changes to the map don't reach an inspector that is already open. A failed
    // open keeps the earlier source_, at first the defaults of 320x240.
    if (opened_)
        source_ = it->second;
    return opened_;
}

std::string FakeInspector::GetFileInfoText() {
    std::string text = "File Name: " + name_ + "\r\nFormat Name: " + source_.Format + "\r\n";
    // A width of 0 scripts a source without video: no stream line here, and VideoStreamCount
    // returns 0 as well.
    if (source_.Width > 0)
        text += "Stream #0.0: Video: rv20 (RV20 / 0x30325652), yuv420p, " + std::to_string(source_.Width) + "x" +
                std::to_string(source_.Height) + ", 400 kb/s, 25 fps\r\n";
    return text;
}

ffe::TFileStreamInfo FakeInspector::GetFileStreamInfo() {
    ffe::TFileStreamInfo info;
    info.Duration = source_.Duration;
    return info;
}

bool FakeInspector::CopyToBitmap(ffe::Bitmap& bitmap) {
    if (!bitmap.resize(source_.Width, source_.Height, ffe::BitmapFormat::Bgr24))
        return false;
    bitmap.fill(0xFF2080C0);
    return true;
}
