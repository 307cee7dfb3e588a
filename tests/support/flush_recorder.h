// A console for tests that records what had been written at each flush,
// so a test can tell which texts reached the screen at once.
#ifndef FENMAR_TESTS_SUPPORT_FLUSH_RECORDER_H
#define FENMAR_TESTS_SUPPORT_FLUSH_RECORDER_H

#include <sstream>
#include <string>
#include <vector>

namespace fenmar {

class FlushRecorder : public std::stringbuf {
public:
    std::vector<std::string> flushes;

protected:
    int sync() override {
        flushes.push_back(str());
        return 0;
    }
};

}  // namespace fenmar

#endif
