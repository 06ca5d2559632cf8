#pragma once

// A change that could not be completed is taken back by undoing the steps it had made, which are
// then thrown away. While a take-back runs, no undo writes its redo record: nothing will redo
// those steps, and a full disk refusing the record would leave the change half taken back.
class TTakeBackScope {
public:
    TTakeBackScope();
    ~TTakeBackScope();
    TTakeBackScope(const TTakeBackScope &) = delete;
    TTakeBackScope &operator=(const TTakeBackScope &) = delete;

    // Whether a take-back runs (on this thread).
    static bool active();
};
