"""The client against the sample component of the platform's tests: names
bound as properties and methods from the type information, optional and
named arguments, objects passed both ways, errors with their text, and
every reference released at the end."""

import datetime
import gc
import os
import subprocess
import sys

import pytest

import tarvix


@pytest.fixture
def sample():
    return tarvix.Dispatch("Tarvix.Sample")


# (id, call on a fresh Sample, expected result)
CALLS = [
    ("PropertyGet", lambda s: s.Name, "sample"),
    ("PropertyGetAnyCase", lambda s: s.nAmE, "sample"),
    ("MethodAllArguments", lambda s: s.Add(2, 3), 5),
    ("MethodOptionalOmittedTakesItsDefault", lambda s: s.Add(2), 12),
    ("MethodOptionalMissingTakesItsDefault", lambda s: s.Add(2, tarvix.Missing), 12),
    ("MethodNamedArgument", lambda s: s.Add(a=1, b=4), 5),
    ("MethodNamedArgumentAnyCase", lambda s: s.Add(1, B=6), 7),
    ("MethodNamedSkipsAnOptional", lambda s: s.Describe("ab", scale=2.0), "ab x2"),
    ("MethodMissingBeforeAGivenOne", lambda s: s.Describe("ab", tarvix.Missing, 3.0), "ab x3"),
    ("MethodDefaultsOfSeveralTypes", lambda s: s.Describe("ab"), "ab x1.5"),
    ("ArgumentCoercedToParameterType", lambda s: s.Describe("ab", 1, "2"), "AB x2"),
    ("EnumPropertyGet", lambda s: s.Mode, 0),
    ("DateByReferenceIn", lambda s: s.NextDay(datetime.datetime(2020, 2, 28, 6)), datetime.datetime(2020, 2, 29, 6)),
    ("NullReferenceFromNone", lambda s: s.NextDay(None), datetime.datetime(1899, 12, 29)),
    ("ShortAndUnsignedParameters", lambda s: s.Mix(-3, 4000000000), 3999999997.0),
    ("OmittedVariantIsMissing", lambda s: s.IsMissing(), True),
    ("MissingVariantIsMissing", lambda s: s.IsMissing(tarvix.Missing), True),
    ("GivenVariantIsNotMissing", lambda s: s.IsMissing(0), False),
    ("ReturnedObjectIsWrapped", lambda s: s.CreateChild().Name, "child"),
    ("ObjectPassedAsArgument", lambda s: s.Combine(s.CreateChild()), len("sample") + len("child")),
    ("ObjectPassedAsUnknown", lambda s: s.IsObject(s), True),
    ("NoObjectPassedAsUnknown", lambda s: s.IsObject(None), False),
    ("ObjectInsideAList", lambda s: s.Echo([s.CreateChild()])[0].Name, "child"),
]


@pytest.mark.parametrize("name,call,expected", CALLS, ids=[c[0] for c in CALLS])
def test_call(sample, name, call, expected):
    assert call(sample) == expected


def test_property_put_is_read_back(sample):
    sample.Name = "renamed \u00e9"
    sample.Mode = 2
    assert (sample.Name, sample.Mode) == ("renamed \u00e9", 2)


def test_method_is_a_callable_that_can_be_kept(sample):
    add = sample.Add
    assert [add(i) for i in range(3)] == [10, 11, 12]


def test_wrappers_of_one_object_are_equal(sample):
    child = sample.CreateChild()
    assert sample == sample.Echo(sample)
    assert sample != child
    assert len({sample, sample.Echo(sample), child}) == 2


def test_dir_lists_the_members(sample):
    assert {"Add", "Name", "Mode", "Echo", "CreateChild"} <= set(dir(sample))


def test_posted_error_carries_description_source_and_help(sample):
    with pytest.raises(tarvix.ComError) as caught:
        sample.Fail("the disk is on fire", -2147221503)
    error = caught.value
    assert error.hresult == -2147221503
    assert error.description == "the disk is on fire"
    assert error.source == "Tarvix.Sample.1"
    assert (error.helpfile, error.helpcontext) == ("sample.hlp", 7)
    assert str(error) == "Fail: the disk is on fire [0x80040001, source Tarvix.Sample.1]"


def test_posted_error_without_a_code_is_e_fail(sample):
    with pytest.raises(tarvix.ComError) as caught:
        sample.Fail("no code")
    assert caught.value.hresult == -2147467259  # E_FAIL
    assert str(caught.value) == "Fail: no code [E_FAIL (0x80004005), source Tarvix.Sample.1]"


# (id, call, HRESULT, text of the exception, position of the argument or None)
FAILURES = [
    ("RefusedPut", lambda s: setattr(s, "Mode", 9), -2147024809, "Mode: E_INVALIDARG (0x80070057)", None),
    ("ArgumentOfWrongType", lambda s: s.Add("x"), -2147352571,
     "Add: DISP_E_TYPEMISMATCH (0x80020005) [argument 1]", 0),
    ("SecondArgumentOfWrongType", lambda s: s.Add(1, "y"), -2147352571,
     "Add: DISP_E_TYPEMISMATCH (0x80020005) [argument 2]", 1),
    ("ArgumentOverflows", lambda s: s.Mix(70000, 1), -2147352566,
     "Mix: DISP_E_OVERFLOW (0x8002000A) [argument 1]", 0),
    ("TooManyArguments", lambda s: s.Add(1, 2, 3), -2147352562, "Add: DISP_E_BADPARAMCOUNT (0x8002000E)", None),
    ("TooFewArguments", lambda s: s.Add(), -2147352562, "Add: DISP_E_BADPARAMCOUNT (0x8002000E)", None),
    ("RequiredArgumentNotNamed", lambda s: s.Add(b=1), -2147352561, "Add: DISP_E_PARAMNOTOPTIONAL (0x8002000F)",
     None),
    ("RequiredArgumentMissing", lambda s: s.Add(tarvix.Missing, 1), -2147352561,
     "Add: DISP_E_PARAMNOTOPTIONAL (0x8002000F)", None),
    ("ObjectOfWrongInterface", lambda s: s.Combine(tarvix.Dispatch("Tarvix.SSFile")), -2147352571,
     "Combine: DISP_E_TYPEMISMATCH (0x80020005) [argument 1]", 0),
]


@pytest.mark.parametrize("name,call,hresult,text,argerr", FAILURES, ids=[f[0] for f in FAILURES])
def test_failure(sample, name, call, hresult, text, argerr):
    with pytest.raises(tarvix.ComError) as caught:
        call(sample)
    assert caught.value.hresult == hresult
    assert str(caught.value) == text
    assert caught.value.argerr == argerr


def test_unknown_member_is_an_attribute_error(sample):
    with pytest.raises(AttributeError, match="ISample has no member 'Nmae'"):
        sample.Nmae
    with pytest.raises(AttributeError, match="ISample has no member 'Nmae'"):
        sample.Nmae = 1


def test_unknown_named_argument_is_a_type_error(sample):
    with pytest.raises(TypeError, match="Add\\(\\) has no parameter 'c'"):
        sample.Add(1, c=2)


# (id, name of the class)
UNREGISTERED = [
    ("UnknownProgID", "Tarvix.NoSuchClass"),
    ("UnknownClsid", "{01234567-89AB-CDEF-0123-456789ABCDEF}"),
    ("MalformedClsid", "{not-a-guid}"),
]


@pytest.mark.parametrize("name,class_name", UNREGISTERED, ids=[u[0] for u in UNREGISTERED])
def test_unregistered_class_is_said_so(name, class_name):
    with pytest.raises(tarvix.ClassNotRegistered) as caught:
        tarvix.Dispatch(class_name)
    assert str(caught.value).startswith(
        f"{class_name}: {class_name} is not a registered class (register its module with tarvix-regsvr)")


def test_creation_by_clsid_and_by_versioned_progid():
    assert tarvix.Dispatch("{5A3E1C01-2B7D-4E55-9A10-51C03E000001}").Name == "sample"
    assert tarvix.Dispatch("Tarvix.Sample.1").Name == "sample"


def test_every_reference_is_released(sample_module):
    sample = tarvix.Dispatch("Tarvix.Sample")
    child = sample.CreateChild()
    kept = [sample.Echo([child, sample]), sample.Add, sample.Echo(sample)]
    with pytest.raises(tarvix.ComError):
        sample.Combine(tarvix.Dispatch("Tarvix.SSFile"))
    assert not sample_module.can_unload()
    del sample, child, kept
    gc.collect()
    assert sample_module.can_unload()


def _post_error_info(guid, source, description):
    """Posts error information on this thread as a component does."""
    import ctypes
    from tarvix import _com, _platform
    library = _platform.load()
    library.CreateErrorInfo.argtypes = [ctypes.c_void_p]
    library.SetErrorInfo.argtypes = [ctypes.c_uint32, ctypes.c_void_p]
    create = ctypes.c_void_p()
    assert library.CreateErrorInfo(ctypes.byref(create)) == 0
    setter = lambda slot, *types: _com.call(create, slot, ctypes.c_int32, *types)  # noqa: E731
    setter(3, ctypes.c_void_p)(create, ctypes.byref(_com.parse_guid(guid)))
    setter(4, ctypes.c_void_p)(create, _com.wide(source))
    setter(5, ctypes.c_void_p)(create, _com.wide(description))
    iid_error_info = _com.parse_guid("{1CF2B120-547D-101B-8E65-08002B2BD119}")
    info = _com.query_interface(create, iid_error_info)
    assert library.SetErrorInfo(0, info) == 0
    _com.release(info)
    _com.release(create)


def test_error_object_left_for_the_caller_gives_the_guid(sample):
    _post_error_info("{5A3E1C02-2B7D-4E55-9A10-51C03E000002}", "Posted.Source", "posted text")
    error = tarvix._com.error_with_info(-2147467259, "Somewhere")
    assert (error.guid, error.source, error.description) == (
        "{5A3E1C02-2B7D-4E55-9A10-51C03E000002}", "Posted.Source", "posted text")
    assert str(error) == "Somewhere: posted text [E_FAIL (0x80004005), source Posted.Source]"
    # Taken once: the thread's slot is empty afterwards.
    assert tarvix._com.error_with_info(-2147467259, "Again").description is None


def test_object_without_type_information_is_reached_by_name(sample):
    # The wrapper as it stands for an object whose GetTypeInfoCount is 0.
    object.__setattr__(sample, "_type", False)
    assert sample.Add(2, 3) == 5
    assert sample.Name() == "sample"
    sample.Name = "set by name"
    assert sample.Name() == "set by name"
    with pytest.raises(AttributeError, match="the object has no member 'Nmae'"):
        sample.Nmae


# (id, hive text) of a registry whose classes cannot be read
DAMAGED = [
    ("BrokenLine", "[CLSID]\n\n\"Broken=sz:\"x\"\n"),
    ("ValueOutsideAKey", "\"Lost\"=sz:\"x\"\n"),
]


@pytest.mark.parametrize("name,text", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_registry_is_named_with_its_line_and_no_registering_advice(name, text, tmp_path):
    # A registry of its own, in a process of its own: the session's stays whole.
    system = tmp_path / "system.d"
    system.mkdir()
    hive = system / "local.reg"
    hive.write_text(text)
    env = {k: v for k, v in os.environ.items()}
    env["TARVIX_REGISTRY_DIR"] = str(tmp_path)
    script = ("import tarvix\n"
              "try:\n"
              "    tarvix.Dispatch('Tarvix.SSFile')\n"
              "except tarvix.ClassNotRegistered as e:\n"
              "    print('not registered:', e)\n"
              "except tarvix.ComError as e:\n"
              "    print('error:', e)\n")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    line = 3 if name == "BrokenLine" else 1
    assert done.stdout.startswith(f"error: Tarvix.SSFile: the registry cannot be read: {hive} line {line}: "), done.stdout
    assert "tarvix-regsvr" not in done.stdout
