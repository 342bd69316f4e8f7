// Translation unit kept so the library target is never empty.
