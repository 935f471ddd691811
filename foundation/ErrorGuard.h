#pragma once
// Every procedure traps its own errors: the guard fills the shared error
// record, hands it to RapportErreur with the procedure's context
// ("Module:Procedure", chained with ">"), and the procedure returns its
// default result or goes on with its next step. No exception leaves a guard.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

struct TErreur {
    int32_t Numero = 0;      // error number
    int32_t Ligne = 0;       // statement number under way
    std::string Description; // error text
    std::string Source;      // component that raised it
};

extern TErreur PbTErreur;

// An error with the number the original runtime would give it.
class VbError : public std::exception {
public:
    VbError(int32_t numero, std::string description, std::string source = {})
        : numero_(numero), description_(std::move(description)), source_(std::move(source)) {}
    int32_t numero() const { return numero_; }
    const std::string &description() const { return description_; }
    const std::string &source() const { return source_; }
    const char *what() const noexcept override { return description_.c_str(); }

private:
    int32_t numero_;
    std::string description_;
    std::string source_;
};

// Error numbers the program tests for.
namespace vberr {
constexpr int32_t InvalidProcedureCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t FileNotFound = 53;
constexpr int32_t FileAlreadyOpen = 55;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ModalFormShown = 401;
constexpr int32_t CancelError = 32755;
constexpr int32_t ComponentBase = -2147221504;
} // namespace vberr

[[noreturn]] void RaiseError(int32_t numero, std::string description, std::string source = {});

// Reports the error held in PbTErreur (log, incident list, mail).
void RapportErreur(const std::string &context);

// "caller>context", or context alone when the caller is blank.
std::string ChainContext(const std::string &caller, const std::string &context);

class ErrorGuard {
public:
    enum class Mode {
        Report,     // fill PbTErreur and call RapportErreur
        RecordOnly, // fill PbTErreur only (the log's own procedures)
        Silent      // record nothing
    };

    explicit ErrorGuard(std::string context, Mode mode = Mode::Report)
        : context_(std::move(context)), mode_(mode) {}
    ErrorGuard(const std::string &caller, const std::string &context, Mode mode = Mode::Report)
        : context_(ChainContext(caller, context)), mode_(mode) {}

    const std::string &context() const { return context_; }
    // The statement under way; its number goes into the report.
    void at(int line) { line_ = line; }
    int line() const { return line_; }
    // True once a statement of this procedure failed.
    bool failed() const { return failed_; }

    // Runs one statement; on error reports it and answers false so the
    // procedure can go on with its next step.
    template <class F>
    bool step(int line, F &&f)
    {
        line_ = line;
        try {
            std::forward<F>(f)();
            return true;
        } catch (...) {
            handle(std::current_exception());
            return false;
        }
    }

    // Runs the whole body; on error reports it and answers the default.
    template <class R, class F>
    R run(F &&f, R def)
    {
        try {
            return std::forward<F>(f)();
        } catch (...) {
            handle(std::current_exception());
            return def;
        }
    }

    template <class F>
    void run(F &&f)
    {
        try {
            std::forward<F>(f)();
        } catch (...) {
            handle(std::current_exception());
        }
    }

    // Records (and, by mode, reports) an exception caught by the caller.
    void handle(std::exception_ptr e);

private:
    std::string context_;
    Mode mode_;
    int line_ = 0;
    bool failed_ = false;
};
