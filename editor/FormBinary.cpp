#include "editor/FormBinary.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "editor/BinaryList.h"
#include "editor/BinaryRows.h"
#include "editor/DialogExec.h"
#include "editor/VariantText.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace {

constexpr QSize kDialogSize(460, 340);
constexpr int kAddressWidth = 72;
constexpr int kHexDataWidth = 210;
constexpr int kCharDataWidth = 90;

// Element types read through a coercion to a 64-bit integer: those whose
// element fits the value field of a VARIANT.
bool IsCoercibleElement(VARTYPE vt) {
    switch (vt) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
        case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Keeps an array's data locked and its address at hand for a scope.
class TArrayData {
public:
    explicit TArrayData(SAFEARRAY* array) : FArray(array) {
        const HRESULT hr = SafeArrayAccessData(array, &FData);
        if (FAILED(hr)) throw EVariantError(hr);
    }
    ~TArrayData() { SafeArrayUnaccessData(FArray); }
    TArrayData(const TArrayData&) = delete;
    TArrayData& operator=(const TArrayData&) = delete;
    const char* Data() const { return static_cast<const char*>(FData); }

private:
    SAFEARRAY* FArray;
    void* FData = nullptr;
};

char LowByte(const VARIANT& element) {
    VARIANT whole;
    VariantInit(&whole);
    const HRESULT hr = VariantChangeTypeEx(&whole, &element, LOCALE_USER_DEFAULT, 0, VT_I8);
    if (FAILED(hr)) throw EVariantError(hr);
    return static_cast<char>(whole.llVal & 0xFF);
}

}  // namespace

EVariantNotArray::EVariantNotArray() : std::runtime_error("Variant is not an array") {}

QByteArray ArrayBytes(const VARIANT& value) {
    if ((value.vt & VT_ARRAY) == 0 || ((value.vt & VT_BYREF) != 0 && value.pparray == nullptr)) {
        throw EVariantNotArray();
    }
    SAFEARRAY* array = (value.vt & VT_BYREF) != 0 ? *value.pparray : value.parray;
    if (array == nullptr) throw EVariantNotArray();
    if (SafeArrayGetDim(array) != 1) throw EVariantError(DISP_E_BADINDEX);
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) throw EVariantError(hr);
    // Counted in 64 bits: an empty array has upper = lower - 1, and no
    // bounds give a negative count.
    const qint64 count = std::max<qint64>(0, static_cast<qint64>(upper) - lower + 1);
    if (count == 0) return QByteArray();

    const VARTYPE element = value.vt & VT_TYPEMASK;
    const TArrayData data(array);
    if (element == VT_UI1 || element == VT_I1) return QByteArray::fromRawData(data.Data(), count);
    if (!IsCoercibleElement(element)) throw EVariantError(DISP_E_TYPEMISMATCH);
    const std::size_t size = SafeArrayGetElemsize(array);
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        const char* at = data.Data() + static_cast<std::size_t>(i) * size;
        if (element == VT_VARIANT) {
            bytes[i] = LowByte(*reinterpret_cast<const VARIANT*>(at));
        } else {
            VARIANT view;
            VariantInit(&view);
            view.vt = element;
            std::memcpy(&view.llVal, at, std::min(size, sizeof view.llVal));
            bytes[i] = LowByte(view);
        }
    }
    return bytes;
}

TdlgBinary::TdlgBinary(QWidget* owner)
    : QDialog(owner),
      FList(new TBinaryList),
      FRows(new TBinaryRows(this)),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit Binary"));
    FList->setObjectName(QStringLiteral("List"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));

    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    FList->setFont(font);
    FList->SetRows(FRows);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QHeaderView* columns = FList->horizontalHeader();
    columns->resizeSection(TBinaryRows::colAddress, kAddressWidth);
    columns->resizeSection(TBinaryRows::colHexData, kHexDataWidth);
    columns->resizeSection(TBinaryRows::colCharData, kCharDataWidth);

    FOK->setDefault(true);
    FCancel->setEnabled(false);
    FCancel->setVisible(false);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);
    setFixedSize(kDialogSize);
}

bool TdlgBinary::Execute(const VARIANT& bytes) {
    FRows->SetBytes(ArrayBytes(bytes));
    // A view of 1-byte elements refers to the caller's array: keep it from
    // being resized or destroyed while it is shown.
    SAFEARRAY* array = (bytes.vt & VT_BYREF) != 0 ? *bytes.pparray : bytes.parray;
    SafeArrayLock(array);
    ExecCenteredOnScreen(this);
    FRows->SetBytes(QByteArray());
    SafeArrayUnlock(array);
    return false;
}

void TdlgBinary::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TdlgBinary::FormShow() {
    setWindowTitle(tr("View Binary"));
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FList);
    const int hexWidth = FList->contentsRect().width() - kAddressWidth - kCharDataWidth - scrollBar;
    FList->horizontalHeader()->resizeSection(TBinaryRows::colHexData, std::max(hexWidth, 0));
}
