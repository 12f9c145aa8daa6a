// Scripted stand-ins for the encoder, the inspector and the dialogs, and the
// application object the widget tests need.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "IEncoder.h"
#include "app/AppTestSupport.h"
#include "IInspector.h"
#include "UiDialogs.h"

// Makes the QApplication once, on the test's thread.
void EnsureApplication();

// Records every call; the test fires the events.
class FakeEncoder : public IEncoder {
public:
    bool LibrariesLoaded() const override { return true; }
    bool LoadLibraries(const std::string&) override { return true; }
    int AddTask(const std::string& fileName, ffe::TInputOptions* options) override;
    bool SetOutputFile(int taskIndex, const std::string& fileName, ffe::TOutputOptions* options) override;
    void RemoveTask(int taskIndex) override;
    void ClearTasks() override;
    void StartTask(int maxThreads) override;
    void PauseTask() override { Calls.push_back("PauseTask"); }
    void ResumeTask() override { Calls.push_back("ResumeTask"); }
    void StopTask(bool wait) override;
    bool Working() const override { return working; }
    bool AllTerminated() const override { return allTerminated; }
    std::string LastError() const override { return lastError; }
    void SetThreadPriority(ffe::TThreadPriority) override {}
    void SetPreview(bool value) override { Preview = value; }
    void SetEvents(TEncoderEvents events) override { Events = std::move(events); }

    // The engine's records of a task's end and of the end of all tasks.
    void Terminate(int taskIndex, bool finished, const std::string& error = "", const std::string& warning = "");
    void Final();
    void Progress(int taskIndex, int64_t outputTime, int64_t duration);
    int CallCount(const std::string& call) const;

    std::vector<std::string> Calls;
    std::vector<ffe::TOutputOptions> Outputs;
    TEncoderEvents Events;
    std::function<void()> DuringStop; // runs inside StopTask(true)
    bool Preview = false;
    bool working = false;
    bool allTerminated = false;
    bool failOutput = false;
    bool failStart = false; // StartTask raises
    std::string lastError;
    int tasks = 0;
};

// What a scripted source looks like to the inspector.
struct FakeSource {
    std::string Format = "rm";
    int64_t Duration = 120000000;
    int Width = 320, Height = 240;
    bool Decodes = true;
};

class FakeInspector : public IInspector {
public:
    explicit FakeInspector(const std::map<std::string, FakeSource>& sources);
    ~FakeInspector() override;
    bool OpenFile(const std::string& fileName, const std::string& formatName) override;
    std::string GetFileInfoText() override;
    ffe::TFileStreamInfo GetFileStreamInfo() override;
    int VideoStreamCount() const override { return source_.Width > 0 ? 1 : 0; }
    int FirstVideoWidth() const override { return source_.Width; }
    int FirstVideoHeight() const override { return source_.Height; }
    bool DecodeNextFrame(int) override { return source_.Decodes; }
    bool CopyToBitmap(ffe::Bitmap& bitmap) override;
    std::string LastError() const override { return opened_ ? "" : "No such file or directory"; }
    std::string FormatName() const override { return ""; }
    std::string GetFileName() override { return name_; }

    static int Alive; // inspectors not yet freed

private:
    const std::map<std::string, FakeSource>& sources_;
    FakeSource source_;
    std::string name_;
    bool opened_ = false;
};

