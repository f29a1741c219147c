// Timed routines on C++20 coroutines: `co_await waitSeconds(1)` (game time), `co_await nextFrame()`.
// A routine belongs to a component and ends with it; it resumes on the main thread after the frame's updates.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace rb {

class Component;

struct WaitSeconds {
    float seconds;
};
struct NextFrame {};
inline WaitSeconds waitSeconds(float seconds) { return {seconds}; }
inline NextFrame nextFrame() { return {}; }

class Routine {
public:
    struct promise_type {
        enum class Wait { None, Frame, Seconds };
        Wait wait = Wait::None;
        float seconds = 0;
        float since = 0;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        std::suspend_always await_transform(WaitSeconds w) {
            wait = Wait::Seconds;
            seconds = w.seconds;
            since = -1; // the scheduler stamps the game time when it sees the wait
            return {};
        }
        std::suspend_always await_transform(NextFrame) {
            wait = Wait::Frame;
            return {};
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Routine() { destroy(); }
    Handle release() { return std::exchange(handle_, {}); }

private:
    void destroy() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Starts `routine` owned by `owner`: it runs at once up to its first wait, then resumes once per
// frame whose condition holds, until it returns or its owner is destroyed or deactivated.
void startRoutine(Component& owner, Routine routine);
void stopRoutines(Component& owner);

} // namespace rb
