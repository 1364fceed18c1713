"""The summary and document summary properties of a compound file, read
through Tarvix.SSPropertySet, under the attribute names olefile's
get_metadata gives them:

    from tarvix import properties
    meta = properties.get_metadata("report.doc")
    print(meta.title, meta.author, meta.create_time)

Values are olefile's kinds where the two agree: text as bytes in the
section's code page, times as datetime.datetime (UTC), counts as int, the
code page unsigned (olefile gives 65001 as -535). Where olefile is wrong,
these are right: the code page reads unsigned, the editing time is a
datetime.timedelta (a duration, never a date), vectors (heading pairs,
titles of parts) are lists, the thumbnail is the clipboard data's bytes,
and content_type, content_status, language and doc_version are read from
their own ids (0x1A-0x1D, which olefile takes one too low). Attributes of
properties the file does not have are None.
"""

import datetime
import os

from ._dispatch import Dispatch

SUMMARY_STREAM = "\x05SummaryInformation"
DOCUMENT_STREAM = "\x05DocumentSummaryInformation"

# Attribute names by property id, as olefile names them.
SUMMARY_ATTRIBS = {
    1: "codepage", 2: "title", 3: "subject", 4: "author", 5: "keywords", 6: "comments", 7: "template",
    8: "last_saved_by", 9: "revision_number", 10: "total_edit_time", 11: "last_printed", 12: "create_time",
    13: "last_saved_time", 14: "num_pages", 15: "num_words", 16: "num_chars", 17: "thumbnail",
    18: "creating_application", 19: "security",
}
DOCSUM_ATTRIBS = {
    1: "codepage_doc", 2: "category", 3: "presentation_target", 4: "bytes", 5: "lines", 6: "paragraphs",
    7: "slides", 8: "notes", 9: "hidden_slides", 10: "mm_clips", 11: "scale_crop", 12: "heading_pairs",
    13: "titles_of_parts", 14: "manager", 15: "company", 16: "links_dirty", 17: "chars_with_spaces",
    18: "unused", 19: "shared_doc", 20: "link_base", 21: "hlinks", 22: "hlinks_changed", 23: "version",
    24: "dig_sig", 26: "content_type", 27: "content_status", 28: "language", 29: "doc_version",
}

_VT_LPSTR, _VT_BSTR, _VT_FILETIME, _VT_CF = 30, 8, 64, 71
_EDIT_TIME = 10


class OleMetadata:
    """The metadata of one file: every attribute of SUMMARY_ATTRIBS and
    DOCSUM_ATTRIBS, None where the file has no such property; `user` holds
    the user-defined properties by name."""

    SUMMARY_ATTRIBS = list(SUMMARY_ATTRIBS.values())
    DOCSUM_ATTRIBS = list(DOCSUM_ATTRIBS.values())

    def __init__(self):
        for name in self.SUMMARY_ATTRIBS + self.DOCSUM_ATTRIBS:
            setattr(self, name, None)
        self.user = {}


def _codec(code_page):
    return {65001: "utf-8", 1200: "utf-16-le"}.get(code_page, "cp%d" % code_page)


def _convert(pid, kind, value, code_page, summary):
    if kind in (_VT_LPSTR, _VT_BSTR):
        try:
            return value.encode(_codec(code_page))
        except (LookupError, UnicodeEncodeError):
            return value.encode("utf-8")
    if kind == _VT_FILETIME:
        if summary and pid == _EDIT_TIME:
            return datetime.timedelta(seconds=value)
        return value
    if kind == _VT_CF:
        return bytes(value[4:])
    if isinstance(value, tuple):
        return list(value)
    return value


def _read(sets, path, stream, attribs, meta, summary):
    if not sets.OpenFile(path, stream):
        return
    code_pages = {}
    for section, pid, name, kind, value in sets.Properties:
        if pid == 1:
            code_pages[section] = value
            value &= 0xFFFF
        converted = _convert(pid, kind, value, code_pages.get(section, 1252), summary)
        if section == 0 and pid in attribs:
            setattr(meta, attribs[pid], converted)
        elif section > 0 and pid != 1:
            meta.user[name] = converted


def get_metadata(path):
    """The OleMetadata of the compound file at `path` (a str, bytes or an
    os.PathLike), read through SSPropertySet.OpenFile: the file is opened
    shared for reading and never changed. Raises tarvix.ComError when the
    file cannot be opened."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    sets = Dispatch("Tarvix.SSPropertySet")
    meta = OleMetadata()
    _read(sets, path, SUMMARY_STREAM, SUMMARY_ATTRIBS, meta, True)
    _read(sets, path, DOCUMENT_STREAM, DOCSUM_ATTRIBS, meta, False)
    return meta
