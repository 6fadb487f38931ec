#pragma once
// Resource numbers of the Data Finder dialog (shared by datafinder.rc and its dialog procedure).
#define IDD_DATAFINDER 129
#define IDC_DF_UINT8 1000
#define IDC_DF_UINT16 1001
#define IDC_DF_UINT32 1002
#define IDC_DF_LITERAL 1003
#define IDC_DF_OLD_FIRST 1004
#define IDC_DF_NEW_FIRST 1011
#define IDC_DF_OP_FIRST 1018
#define IDC_DF_CREATE 1024
#define IDC_DF_REFINE 1025
#define IDC_DF_RESULTS 1026
#define IDC_DF_LITTLE_ENDIAN 1027
#define IDC_DF_ALIGN 1028
#define IDC_DF_COPY 1029
