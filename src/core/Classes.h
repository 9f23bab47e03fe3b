#pragma once

// The base of every object that raises or receives events.
class TObject {
public:
    virtual ~TObject() = default;
};
