"""Conversions between Python values and VARIANTs, both ways, as tables:
each Python value gives its VARIANT type and reads back as the expected
value, directly and through a component's Echo (which returns a copy of
its argument)."""

import datetime
import decimal
import math

import pytest

import tarvix
from tarvix import _platform, _variant

INT32_MAX, INT32_MIN = 2**31 - 1, -2**31
INT64_MAX, INT64_MIN = 2**63 - 1, -2**63

# (id, Python value, VARTYPE it converts to, Python value it reads back as)
TO_VARIANT = [
    ("IntZero", 0, tarvix.VT_I4, 0),
    ("IntNegative", -2, tarvix.VT_I4, -2),
    ("IntLargestI4", INT32_MAX, tarvix.VT_I4, INT32_MAX),
    ("IntSmallestI4", INT32_MIN, tarvix.VT_I4, INT32_MIN),
    ("IntJustPastI4", INT32_MAX + 1, tarvix.VT_I8, INT32_MAX + 1),
    ("IntJustBelowI4", INT32_MIN - 1, tarvix.VT_I8, INT32_MIN - 1),
    ("IntLargestI8", INT64_MAX, tarvix.VT_I8, INT64_MAX),
    ("IntSmallestI8", INT64_MIN, tarvix.VT_I8, INT64_MIN),
    ("FloatFraction", 1.5, tarvix.VT_R8, 1.5),
    ("FloatNegativeTiny", -5e-324, tarvix.VT_R8, -5e-324),
    ("FloatInfinity", float("inf"), tarvix.VT_R8, float("inf")),
    ("BoolTrue", True, tarvix.VT_BOOL, True),
    ("BoolFalse", False, tarvix.VT_BOOL, False),
    ("StrAscii", "abc", tarvix.VT_BSTR, "abc"),
    ("StrEmpty", "", tarvix.VT_BSTR, ""),
    ("StrEmbeddedNul", "a\0b", tarvix.VT_BSTR, "a\0b"),
    ("StrBeyondBmp", "G\u00e9\u6f22\U0001F600", tarvix.VT_BSTR, "G\u00e9\u6f22\U0001F600"),
    ("NoneIsEmpty", None, tarvix.VT_EMPTY, None),
    ("Bytes", b"\x00\x01\xff", tarvix.VT_ARRAY | tarvix.VT_UI1, b"\x00\x01\xff"),
    ("BytesEmpty", b"", tarvix.VT_ARRAY | tarvix.VT_UI1, b""),
    ("Bytearray", bytearray(b"xy"), tarvix.VT_ARRAY | tarvix.VT_UI1, b"xy"),
    ("List", [1, "a", None, 2.5, True], tarvix.VT_ARRAY | tarvix.VT_VARIANT, [1, "a", None, 2.5, True]),
    ("ListEmpty", [], tarvix.VT_ARRAY | tarvix.VT_VARIANT, []),
    ("TupleIsList", (1, 2), tarvix.VT_ARRAY | tarvix.VT_VARIANT, [1, 2]),
    ("ListNested", [[1, b"z"], ["q"]], tarvix.VT_ARRAY | tarvix.VT_VARIANT, [[1, b"z"], ["q"]]),
    ("DatetimeNoon", datetime.datetime(2020, 1, 1, 12), tarvix.VT_DATE, datetime.datetime(2020, 1, 1, 12)),
    ("DateIsMidnight", datetime.date(1999, 12, 31), tarvix.VT_DATE, datetime.datetime(1999, 12, 31)),
    ("DatetimeBeforeEpoch", datetime.datetime(1899, 12, 29, 6), tarvix.VT_DATE, datetime.datetime(1899, 12, 29, 6)),
    ("DecimalFraction", decimal.Decimal("-12.345"), tarvix.VT_DECIMAL, decimal.Decimal("-12.345")),
    ("DecimalLarge", decimal.Decimal(2**96 - 1), tarvix.VT_DECIMAL, decimal.Decimal(2**96 - 1)),
    ("MissingIsParamNotFound", tarvix.Missing, tarvix.VT_ERROR, -2147352572),
    ("ExplicitI2FromText", tarvix.Variant(tarvix.VT_I2, "7"), tarvix.VT_I2, 7),
    ("ExplicitI1", tarvix.Variant(tarvix.VT_I1, -1), tarvix.VT_I1, -1),
    ("ExplicitUI1", tarvix.Variant(tarvix.VT_UI1, 200), tarvix.VT_UI1, 200),
    ("ExplicitUI2", tarvix.Variant(tarvix.VT_UI2, 65535), tarvix.VT_UI2, 65535),
    ("ExplicitUI4", tarvix.Variant(tarvix.VT_UI4, 2**32 - 1), tarvix.VT_UI4, 2**32 - 1),
    ("ExplicitUI8", tarvix.Variant(tarvix.VT_UI8, 2**40), tarvix.VT_UI8, 2**40),
    ("ExplicitINT", tarvix.Variant(tarvix.VT_INT, -9), tarvix.VT_INT, -9),
    ("ExplicitUINT", tarvix.Variant(tarvix.VT_UINT, 9), tarvix.VT_UINT, 9),
    ("ExplicitR4", tarvix.Variant(tarvix.VT_R4, 0.25), tarvix.VT_R4, 0.25),
    ("ExplicitCurrency", tarvix.Variant(tarvix.VT_CY, 1.5), tarvix.VT_CY, decimal.Decimal("1.5")),
    ("ExplicitCurrencyNegative", tarvix.Variant(tarvix.VT_CY, decimal.Decimal("-0.0001")), tarvix.VT_CY,
     decimal.Decimal("-0.0001")),
    ("ExplicitDateFromNumber", tarvix.Variant(tarvix.VT_DATE, 2.5), tarvix.VT_DATE, datetime.datetime(1900, 1, 1, 12)),
    ("ExplicitDatePastDatetime", tarvix.Variant(tarvix.VT_DATE, 1e308), tarvix.VT_DATE,
     tarvix.Variant(tarvix.VT_DATE, 1e308)),
    ("ExplicitDateBeforeDatetime", tarvix.Variant(tarvix.VT_DATE, -1e7), tarvix.VT_DATE,
     tarvix.Variant(tarvix.VT_DATE, -1e7)),
    ("ExplicitUI8Largest", tarvix.Variant(tarvix.VT_UI8, 2**64 - 1), tarvix.VT_UI8, 2**64 - 1),
    ("ExplicitUI8PastSigned", tarvix.Variant(tarvix.VT_UI8, 2**63), tarvix.VT_UI8, 2**63),
    ("ExplicitUI8Small", tarvix.Variant(tarvix.VT_UI8, 7), tarvix.VT_UI8, 7),
    ("ExplicitNull", tarvix.Variant(tarvix.VT_NULL), tarvix.VT_NULL, None),
    ("ExplicitError", tarvix.Variant(tarvix.VT_ERROR, 5), tarvix.VT_ERROR, 5),
    ("ExplicitNullBstr", tarvix.Variant(tarvix.VT_BSTR, None), tarvix.VT_BSTR, ""),
    ("ExplicitNullUnknown", tarvix.Variant(tarvix.VT_UNKNOWN, None), tarvix.VT_UNKNOWN, None),
    ("ExplicitBoolFromInt", tarvix.Variant(tarvix.VT_BOOL, 3), tarvix.VT_BOOL, True),
    ("ExplicitI4Array", tarvix.Variant(tarvix.VT_ARRAY | tarvix.VT_I4, [1, -2, 3]), tarvix.VT_ARRAY | tarvix.VT_I4,
     [1, -2, 3]),
    ("ExplicitBstrArray", tarvix.Variant(tarvix.VT_ARRAY | tarvix.VT_BSTR, ["a", "bc"]),
     tarvix.VT_ARRAY | tarvix.VT_BSTR, ["a", "bc"]),
]


def _ids(table):
    return [case[0] for case in table]


@pytest.mark.parametrize("name,value,vt,back", TO_VARIANT, ids=_ids(TO_VARIANT))
def test_value_converts_to_its_type_and_back(name, value, vt, back):
    library = _platform.load()
    variant = _platform.VARIANT()
    try:
        _variant.to_variant(value, variant)
        assert variant.vt == vt
        assert _variant.from_variant(variant) == back
    finally:
        assert library.VariantClear(variant) == 0


@pytest.mark.parametrize("name,value,vt,back", TO_VARIANT, ids=_ids(TO_VARIANT))
def test_value_survives_a_round_trip_through_a_component(name, value, vt, back):
    if value is tarvix.Missing:
        pytest.skip("an omitted argument is not a value")
    sample = tarvix.Dispatch("Tarvix.Sample")
    got = sample.Echo(value)
    assert got == back
    assert type(got) is type(back)


# (id, Python value, the exception it raises)
REFUSED = [
    ("IntPast64Bits", 2**63, OverflowError),
    ("IntBelow64Bits", -2**63 - 1, OverflowError),
    ("Object", object(), TypeError),
    ("Dict", {"a": 1}, TypeError),
    ("ListHoldingObject", [1, object()], TypeError),
    ("ExplicitI2Overflow", tarvix.Variant(tarvix.VT_I2, 70000), tarvix.ComError),
    ("ExplicitI4FromWord", tarvix.Variant(tarvix.VT_I4, "seven"), tarvix.ComError),
    ("ExplicitUI8Past64Bits", tarvix.Variant(tarvix.VT_UI8, 2**64), OverflowError),
    ("ExplicitUI8Negative", tarvix.Variant(tarvix.VT_UI8, -1), tarvix.ComError),
    ("DecimalInfinity", decimal.Decimal("Infinity"), ValueError),
    ("DecimalPast96Bits", decimal.Decimal(2**96), OverflowError),
]


@pytest.mark.parametrize("name,value,error", REFUSED, ids=_ids(REFUSED))
def test_value_without_a_variant_form_is_refused_and_nothing_is_held(name, value, error):
    library = _platform.load()
    variant = _platform.VARIANT()
    with pytest.raises(error):
        _variant.to_variant(value, variant)
    assert library.VariantClear(variant) == 0


# (id, automation DATE, datetime): the time of day of a date before the
# epoch counts away from zero.
DATES = [
    ("Epoch", 0.0, datetime.datetime(1899, 12, 30)),
    ("EpochPlusSixHours", 0.25, datetime.datetime(1899, 12, 30, 6)),
    ("DayBeforeAtSix", -1.25, datetime.datetime(1899, 12, 29, 6)),
    ("DayBeforeMidnight", -1.0, datetime.datetime(1899, 12, 29)),
    ("TwoDaysBeforeAtEighteen", -2.75, datetime.datetime(1899, 12, 28, 18)),
    ("Year2000", 36526.5, datetime.datetime(2000, 1, 1, 12)),
    ("Year9999", 2958465.0, datetime.datetime(9999, 12, 31)),
    ("Year100", -657434.0, datetime.datetime(100, 1, 1)),
]


@pytest.mark.parametrize("name,date,when", DATES, ids=_ids(DATES))
def test_date_converts_both_ways(name, date, when):
    assert _variant.datetime_from_date(date) == when
    assert _variant.date_from_datetime(when) == date


def test_not_a_number_date_comes_back_as_its_variant():
    library = _platform.load()
    variant = _platform.VARIANT()
    _variant.to_variant(tarvix.Variant(tarvix.VT_DATE, math.nan), variant)
    back = _variant.from_variant(variant)
    assert library.VariantClear(variant) == 0
    assert isinstance(back, tarvix.Variant) and back.vt == tarvix.VT_DATE and math.isnan(back.value)


def test_aware_datetime_is_taken_as_local_time():
    aware = datetime.datetime(2021, 6, 1, 12, tzinfo=datetime.timezone.utc)
    assert _variant.datetime_from_date(_variant.date_from_datetime(aware)) == \
        aware.astimezone().replace(tzinfo=None)
