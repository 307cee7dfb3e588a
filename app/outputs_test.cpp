#include "app/outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenmar {
namespace {

// Records what reaches it, a flush as "|".
class RecordingSink final : public Sink {
public:
    void write(std::string_view bytes) override { text.append(bytes.data(), bytes.size()); }
    void flush() override { text += '|'; }
    std::string text;
};

// A line's bytes in every stream go back together, flushes included, and
// what is delivered between two marks comes with its own flushes only.
TEST(OutputsTest, OneRollbackForEveryStreamAndDeliveryBetweenMarks) {
    Outputs outputs;
    outputs[Stream::Console] += "one\n";
    outputs.flush(Stream::Console);
    outputs[Stream::NewList] += "a\r\n";
    Outputs::Mark first = outputs.mark();
    outputs[Stream::Console] += "two\n";
    outputs.flush(Stream::Console);
    outputs[Stream::JsonReport] += "{}\n";
    Outputs::Mark second = outputs.mark();
    outputs[Stream::Console] += "three\n";
    outputs.flush(Stream::Console);
    outputs[Stream::Report] += "r\r\n";
    outputs.rollback(second);
    EXPECT_EQ(outputs.bytes(Stream::Console), "one\ntwo\n");
    EXPECT_EQ(outputs.flushes(Stream::Console), (std::vector<std::size_t>{4, 8}));
    EXPECT_EQ(outputs.bytes(Stream::Report), "");

    RecordingSink console, json;
    Sinks sinks{};
    sinks[indexOf(Stream::Console)] = &console;
    sinks[indexOf(Stream::JsonReport)] = &json;  // the new list and the report go nowhere
    deliver(outputs, Outputs::Mark{}, first, sinks);
    EXPECT_EQ(console.text, "one\n|");
    deliver(outputs, first, second, sinks);
    EXPECT_EQ(console.text, "one\n|two\n|");
    EXPECT_EQ(json.text, "{}\n");

    outputs.clear();
    EXPECT_EQ(outputs.size(), 0u);
    EXPECT_TRUE(outputs.flushes(Stream::Console).empty());
}

}  // namespace
}  // namespace fenmar
