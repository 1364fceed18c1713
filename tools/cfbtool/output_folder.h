// Writing files under one folder through directory descriptors only, so
// that no element name and no link planted in the folder can make a
// command write elsewhere: every folder is made with mkdirat and entered
// with openat(O_DIRECTORY | O_NOFOLLOW), every file is created with
// openat(O_CREAT | O_EXCL | O_NOFOLLOW). Names come from EscapeName, so
// they hold no "/" and are never "." or ".."; depth is not limited by the
// length of a path.
#pragma once

#include <string>

// An open folder. Owns its descriptor; moves only.
class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    ~OutputFolder();

    // Opens the folder `path` for a command's output, making it when missing
    // (an existing folder is used as it is, a link to one too: the user
    // named it). 0, or the errno value of the failure.
    int OpenTop(const std::string& path);

    // Makes the new folder `name` inside this one and opens it into *child.
    // EEXIST when the name is taken (by anything, a link included).
    int MakeFolder(const std::string& name, OutputFolder* child) const;

    // Opens the folder `name` inside this one into *child; a link is not
    // followed (ELOOP or ENOTDIR).
    int EnterFolder(const std::string& name, OutputFolder* child) const;

    // Creates the new file `name` for writing; *fd receives its descriptor,
    // owned by the caller. EEXIST when the name is taken.
    int CreateFile(const std::string& name, int* fd) const;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};
