#pragma once

#include "platform/loop/executor.h"

#include <type_traits>
#include <utility>

namespace kestran {

// Where the keychain is asked what the main thread wants to know: on a worker of its own, so
// that a keyring that takes its time (a prompt, a daemon that owns its name and never answers)
// holds up no window, with the answer handed back on the main queue.
class KeychainCalls {
public:
    KeychainCalls(Executor& worker, Executor& main) : worker_(worker), main_(main) {}

    // The calls the program's owner made.
    static KeychainCalls& shared();

    // Runs `call` on the worker, then `answer` with what it gave (if anything) on the main queue.
    template <class Call, class Answer> void ask(Call call, Answer answer)
    {
        Executor& main = main_;
        worker_.post([&main, call = std::move(call), answer = std::move(answer)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
                call();
                main.post(std::move(answer));
            } else {
                main.post([result = call(), answer = std::move(answer)]() mutable {
                    answer(std::move(result));
                });
            }
        });
    }
    // Runs `task` on the worker, for a call whose answer nobody waits for.
    void run(Task task) { worker_.post(std::move(task)); }
    // The worker itself, for an owner that takes the answers on a queue of its own.
    Executor& worker() { return worker_; }
    // Runs `task` on the main queue.
    void toMain(Task task) { main_.post(std::move(task)); }

private:
    Executor& worker_;
    Executor& main_;
};

} // namespace kestran
