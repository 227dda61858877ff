// The message raised when a publication cannot connect, by the client's
// connection error code (its state after the failed connect).
#pragma once

#include <string>

// Empty for a code without a message (0 or below, above 5). The client's
// reason for the failure, when it has one, follows after ": ". The stream
// name appears masked: event texts are logged.
std::string ConnectErrorMessage(int code, const std::string& tcUrl, const std::string& streamName,
                                const std::string& reason);
