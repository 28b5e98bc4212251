#include "IsolatedProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "support/TextConversion.h"

namespace {

std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

void WriteAll(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

// Length-prefixed fields: completed flag, failure, out, err, values...
void PutField(std::string& message, const std::string& field) {
    message += std::to_string(field.size()) + ":" + field;
}

bool TakeField(const std::string& message, size_t& position, std::string& field) {
    size_t colon = message.find(':', position);
    if (colon == std::string::npos || colon == position)
        return false;
    size_t length = std::stoul(message.substr(position, colon - position));
    field = message.substr(colon + 1, length);
    position = colon + 1 + length;
    return field.size() == length;
}

}  // namespace

IsolatedRun RunIsolated(const std::function<void(std::vector<std::string>& values)>& body) {
    IsolatedRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.failure = "pipe failed";
        return run;
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        std::vector<std::string> values;
        std::string failure;
        bool completed = false;
        try {
            body(values);
            completed = true;
        } catch (const std::exception& exception) {
            failure = std::string("exception: ") + exception.what();
        } catch (...) {
            failure = "exception of another type";
        }
        std::fflush(nullptr);
        std::string message;
        PutField(message, completed ? "1" : "0");
        PutField(message, failure);
        PutField(message, ReadAll(out));
        PutField(message, ReadAll(err));
        for (const std::string& value : values)
            PutField(message, value);
        WriteAll(channel[1], message);
        _exit(0);
    }
    close(channel[1]);
    std::string message;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], chunk, sizeof chunk)) > 0)
        message.append(chunk, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    size_t position = 0;
    std::string flag;
    if (!TakeField(message, position, flag) || !TakeField(message, position, run.failure) ||
        !TakeField(message, position, run.out) || !TakeField(message, position, run.err)) {
        run.failure = "the child died (status " + std::to_string(status) + ")";
        return run;
    }
    run.completed = flag == "1";
    std::string value;
    while (position < message.size() && TakeField(message, position, value))
        run.values.push_back(value);
    return run;
}

std::string U8(const char16_t* text) {
    if (text == nullptr)
        return "<null>";
    char* bytes = Utf16ToUtf8(text);
    std::string result = bytes != nullptr ? bytes : "<not convertible>";
    delete[] bytes;
    return result;
}
