#include "platform/error.h"
#include "platform/minisign.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace minisign {

// The blocks go round: the feeder fills a free one and queues it, the thread hashes a queued
// one and frees it. No block is allocated after the start, and memory stays at kBlocks blocks
// however far the feeder runs ahead.
struct BackgroundPrehasher::State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<char>> blocks;
    std::deque<int> free;
    std::deque<std::pair<int, qsizetype>> queued; // block and bytes used, oldest first
    bool finished = false;
    bool stop = false;

    // The feeder's block being filled, -1 for none. Feeder only.
    int filling = -1;
    qsizetype filled = 0;

    // The thread's alone until it has been joined.
    Prehasher hash;
    std::thread worker;

    void run() {
        for (;;) {
            std::pair<int, qsizetype> next;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stop || finished || !queued.empty(); });
                if (stop || queued.empty()) {
                    return;
                }
                next = queued.front();
                queued.pop_front();
            }
            hash.update(QByteArrayView(blocks[size_t(next.first)].data(), next.second));
            {
                std::lock_guard guard(lock);
                free.push_back(next.first);
            }
            changed.notify_all();
        }
    }

    void queueFilled() {
        {
            std::lock_guard guard(lock);
            queued.emplace_back(filling, filled);
        }
        changed.notify_all();
        filling = -1;
        filled = 0;
    }

    void takeFreeBlock() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !free.empty(); });
        filling = free.front();
        free.pop_front();
    }

    void end() {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
        if (worker.joinable()) {
            worker.join();
        }
    }
};

BackgroundPrehasher::BackgroundPrehasher() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.blocks.resize(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        s.blocks[size_t(i)].resize(size_t(kBlockBytes));
        s.free.push_back(i);
    }
    s.worker = std::thread([&s] { s.run(); });
}

BackgroundPrehasher::~BackgroundPrehasher() {
    state_->end();
}

void BackgroundPrehasher::update(QByteArrayView piece) {
    State& s = *state_;
    if (!s.worker.joinable()) {
        throw DorvanError(QStringLiteral("The hash is already taken."));
    }
    while (!piece.isEmpty()) {
        if (s.filling < 0) {
            s.takeFreeBlock();
        }
        const qsizetype n = std::min(piece.size(), kBlockBytes - s.filled);
        std::memcpy(s.blocks[size_t(s.filling)].data() + s.filled, piece.data(), size_t(n));
        s.filled += n;
        piece = piece.sliced(n);
        if (s.filled == kBlockBytes) {
            s.queueFilled();
        }
    }
}

FileHash BackgroundPrehasher::result() {
    State& s = *state_;
    if (!s.worker.joinable()) {
        throw DorvanError(QStringLiteral("The hash is already taken."));
    }
    if (s.filling >= 0) {
        s.queueFilled();
    }
    {
        std::lock_guard guard(s.lock);
        s.finished = true;
    }
    s.changed.notify_all();
    s.worker.join();
    return s.hash.result();
}

} // namespace minisign
