// Work the main thread must wait for (reading a disc's record, a short fetch), done so that the
// windows stay painted meanwhile.
#pragma once

#include <functional>

namespace melvaro {

// Runs `work` on a thread of its own and returns when it has returned; an exception it throws is
// thrown again here. Meanwhile the main thread goes on painting the windows and takes their close
// requests, but no mouse or key input, so no other command can start.
void RunKeepingWindowsPainted(const std::function<void()>& work);

}  // namespace melvaro
