/*
 * Converts errno values into Windows error numbers and those numbers into Japanese message texts.
 * The two steps are separate functions joined only by the number: SystemErrorNumber(ETIMEDOUT)
 * gives 1121, and SystemErrorText(1121) finds the row about a serial time-out. Neither keeps
 * state, so they may be called in any order and from any thread. The texts sit in one constant
 * table whose order is proved during compilation, since the search depends on it. Each nonzero
 * number that the errno switch returns has a row there; 0, meaning no error, has none.
 */
#include "serial/SystemErrorTexts.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

// One message. The number is signed 32-bit like the argument of SystemErrorText, so the search
// mixes no signed and unsigned values, and a negative argument simply sorts before the first row.
// Both members are plain constants, which lets the whole table be constexpr and be checked by
// IsSorted during compilation.
struct SystemErrorRow {
    int32_t number;
    // Points to a string literal, which lives as long as the program, so a row neither owns nor
    // frees anything. The literal's closing zero later marks the end of the text for fromUtf16,
    // which is given no length; a row must therefore never hold a pointer to text without that
    // zero.
    const char16_t* text;
};

// Sorted by number.
constexpr SystemErrorRow kSystemErrors[] = {
    {1, u"関数が正しくありません。"},  // ERROR_INVALID_FUNCTION
    {2, u"システムは指定されたファイルを見つけることができません。"},  // ERROR_FILE_NOT_FOUND
    {4, u"システムはファイルを開くことができません。"},  // ERROR_TOO_MANY_OPEN_FILES
    {5, u"アクセスは拒否されました。"},  // ERROR_ACCESS_DENIED
    {6, u"内部ファイル識別子が正しくありません。"},  // ERROR_INVALID_HANDLE
    {7, u"記憶域制御ブロックが壊れています。"},  // ERROR_ARENA_TRASHED
    {8, u"このコマンドを実行するのに十分な記憶域がありません。"},  // ERROR_NOT_ENOUGH_MEMORY
    {9, u"記憶域制御ブロックのアドレスが正しくありません。"},  // ERROR_INVALID_BLOCK
    {10, u"環境が正しくありません。"},  // ERROR_BAD_ENVIRONMENT
    {11, u"正しくない形式のプログラムを読み込もうとしました。"},  // ERROR_BAD_FORMAT
    {12, u"アクセス コードが正しくありません。"},  // ERROR_INVALID_ACCESS
    {13, u"データが正しくありません。"},  // ERROR_INVALID_DATA
    {15, u"指定されたドライブが見つかりません。"},  // ERROR_INVALID_DRIVE
    {16, u"現在のディレクトリは削除できません。"},  // ERROR_CURRENT_DIRECTORY
    {20, u"指定されたデバイスが見つかりません。"},  // ERROR_BAD_UNIT
    {22, u"デバイスが認識できないコマンドを受け取りました。"},  // ERROR_BAD_COMMAND
    {23, u"データ エラー (巡回冗長検査エラー) です。"},  // ERROR_CRC
    {24, u"プログラムが発行したコマンドの長さが正しくありません。"},  // ERROR_BAD_LENGTH
    {31, u"システムにアタッチしているデバイスが機能していません。"},  // ERROR_GEN_FAILURE
    {38, u"ファイルの終わりに達しました。"},  // ERROR_HANDLE_EOF
    {39, u"ディスクがいっぱいです。"},  // ERROR_HANDLE_DISK_FULL
    {52, u"ネットワーク上に同じ名前があるため､ 接続できませんでした。"},  // ERROR_DUP_NAME
    {53, u"ネットワーク パスが見つかりません。"},  // ERROR_BAD_NETPATH
    {55, u"指定されたネットワーク リソースまたはデバイスは利用できません。"},  // ERROR_DEV_NOT_EXIST
    {57, u"ネットワーク アダプタのハードウェア エラーが発生しました。"},  // ERROR_ADAP_HDW_ERR
    {58, u"指定されたサーバーは要求された操作を実行できません。"},  // ERROR_BAD_NET_RESP
    {60, u"リモート アダプタに互換性がありません。"},  // ERROR_BAD_REM_ADAP
    {66, u"ネットワーク リソースの種類が正しくありません。"},  // ERROR_BAD_DEV_TYPE
    {67, u"ネットワーク名が見つかりません。"},  // ERROR_BAD_NET_NAME
    {80, u"ファイルは既に存在します。"},  // ERROR_FILE_EXISTS
    {82, u"ディレクトリまたはファイルを作成できません。"},  // ERROR_CANNOT_MAKE
    {83, u"INT 24 の処理に失敗しました。"},  // ERROR_FAIL_I24
    {85, u"ローカル デバイス名は既に使用されています。"},  // ERROR_ALREADY_ASSIGNED
    {86, u"指定されたネットワーク パスワードが正しくありません。"},  // ERROR_INVALID_PASSWORD
    {87, u"パラメータが正しくありません。"},  // ERROR_INVALID_PARAMETER
    {101, u"排他セマフォは別のプロセスが所有しています。"},  // ERROR_EXCL_SEM_ALREADY_OWNED
    {104, u"割り込み処理中は排他セマフォを要求できません。"},  // ERROR_INVALID_AT_INTERRUPT_TIME
    {107, u"代わりのディスクが挿入されなかったため､ プログラムを中止しました。"},  // ERROR_DISK_CHANGE
    {108, u"ディスクは使用中か､ 別のプロセスによってロックされています。"},  // ERROR_DRIVE_LOCKED
    {109, u"パイプは終了しました。"},  // ERROR_BROKEN_PIPE
    {111, u"ファイル名が長すぎます。"},  // ERROR_BUFFER_OVERFLOW
    {112, u"ディスク領域が不足しています。"},  // ERROR_DISK_FULL
    {114, u"ターゲットの内部ファイル識別子が正しくありません。"},  // ERROR_INVALID_TARGET_HANDLE
    {117, u"アプリケーションが発行したIOCTL呼び出しが正しくありません。"},  // ERROR_INVALID_CATEGORY
    {118, u"書き込み検査スイッチのパラメータ値が正しくありません。"},  // ERROR_INVALID_VERIFY_SWITCH
    {119, u"システムは要求されたコマンドをサポートしていません。"},  // ERROR_BAD_DRIVER_LEVEL
    {120, u"入力されたAPI は､ Windows/NTモードでのみ動作します。"},  // ERROR_CALL_NOT_IMPLEMENTED
    {122, u"システム コールに渡されたデータ領域が小さすぎます。"},  // ERROR_INSUFFICIENT_BUFFER
    {123, u"ファイル名､ ディレクトリ名またはボリューム ラベルの構文が間違っています。"},  // ERROR_INVALID_NAME
    {124, u"システム コールのレベルが正しくありません。"},  // ERROR_INVALID_LEVEL
    {129, u"アプリケーション 引数 はWindows/NTモードでは実行できません。"},  // ERROR_CHILD_NOT_COMPLETE
    {130, u"ディスク パーティションのファイル ハンドルを､ 直接ディスクI/O以外の操作に使おうとしました。"},  // ERROR_DIRECT_ACCESS_HANDLE
    {133, u"JOIN のターゲットになっているドライブには､ JOIN または SUBST コマンドを使用できません。"},  // ERROR_IS_JOIN_TARGET
    {134, u"JOIN されているドライブには､ JOIN または SUBST コマンドを使用できません。"},  // ERROR_IS_JOINED
    {135, u"SUBST されているドライブには､ JOIN または SUBST コマンドを使用できません。"},  // ERROR_IS_SUBSTED
    {138, u"JOIN されているドライブに JOIN しようとしました。"},  // ERROR_JOIN_TO_JOIN
    {142, u"現在､ システムは JOIN または SUBST を実行できません。"},  // ERROR_BUSY_DRIVE
    {144, u"ディレクトリはルート ディレクトリのサブディレクトリではありません。"},  // ERROR_DIR_NOT_ROOT
    {145, u"ディレクトリが空ではありません。"},  // ERROR_DIR_NOT_EMPTY
    {146, u"指定されたパスは SUBST で使用されています。"},  // ERROR_IS_SUBST_PATH
    {147, u"使用できるリソースが不足しているため､ このコマンドを実行できません。"},  // ERROR_IS_JOIN_PATH
    {149, u"SUBST されているドライブ上のディレクトリに､ ドライブを JOIN しようとしました。"},  // ERROR_IS_SUBST_TARGET
    {151, u"DosMuxSemWait に渡されたイベントの数が正しくありません。"},  // ERROR_INVALID_EVENT_COUNT
    {153, u"DosMuxSemWait に渡されたリストが正しくありません。"},  // ERROR_INVALID_LIST_FORMAT
    {157, u"セグメントは既に破棄されているため､ ロックできません。"},  // ERROR_DISCARDED
    {159, u"スレッド ID のアドレスが正しくありません。"},  // ERROR_BAD_THREADID_ADDR
    {160, u"1 つ以上のパラメータが正しくありません。"},  // ERROR_BAD_ARGUMENTS
    {161, u"指定されたパスは無効です。"},  // ERROR_BAD_PATHNAME
    {170, u"要求されたリソースは使用中です。"},  // ERROR_BUSY
    {173, u"指定された取り消し領域に対するロック要求はありません。"},  // ERROR_CANCEL_VIOLATION
    {174, u"ファイル システムはロックの種類の不可分な変更をサポートしていません。"},  // ERROR_ATOMIC_LOCKS_NOT_SUPPORTED
    {180, u"システムは正しくないセグメント番号を検出しました。"},  // ERROR_INVALID_SEGMENT_NUMBER
    {182, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_ORDINAL
    {183, u"既に存在するファイルは作成できません。"},  // ERROR_ALREADY_EXISTS
    {186, u"渡されたフラグが正しくありません。"},  // ERROR_INVALID_FLAG_NUMBER
    {188, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_STARTING_CODESEG
    {189, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_STACKSEG
    {190, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_MODULETYPE
    {191, u"引数 はWindows/NTモードでは実行できません。"},  // ERROR_INVALID_EXE_SIGNATURE
    {192, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_EXE_MARKED_INVALID
    {193, u"引数 は有効なWindows/NTアプリケーションではありません。"},  // ERROR_BAD_EXE_FORMAT
    {194, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_ITERATED_DATA_EXCEEDS_64k
    {195, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_MINALLOCSIZE
    {196, u"オペレーティング システムはこのアプリケーション プログラムを実行できません。"},  // ERROR_DYNLINK_FROM_INVALID_RING
    {197, u"オペレーティング システムは現在､ このアプリケーションを実行するように構成されていません。"},  // ERROR_IOPL_NOT_ENABLED
    {198, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INVALID_SEGDPL
    {199, u"オペレーティング システムはこのアプリケーション プログラムを実行できません。"},  // ERROR_AUTODATASEG_EXCEEDS_64k
    {202, u"オペレーティング システムは 引数 を実行できません。"},  // ERROR_INFLOOP_IN_RELOC_CHAIN
    {203, u"指定された環境変数が見つかりません。"},  // ERROR_ENVVAR_NOT_FOUND
    {206, u"ファイル名または拡張子が長すぎます。"},  // ERROR_FILENAME_EXCED_RANGE
    {209, u"シグナル番号が正しくありません。"},  // ERROR_INVALID_SIGNAL_NUMBER
    {230, u"パイプの状態が無効です。"},  // ERROR_BAD_PIPE
    {254, u"指定された拡張属性の名前が無効です。"},  // ERROR_INVALID_EA_NAME
    {255, u"拡張属性に矛盾があります。"},  // ERROR_EA_LIST_INCONSISTENT
    {266, u"コピー機能を使用できません。"},  // ERROR_CANNOT_COPY
    {267, u"ディレクトリ名が無効です。"},  // ERROR_DIRECTORY
    {275, u"拡張属性がバッファに収まりません。"},  // ERROR_EAS_DIDNT_FIT
    {276, u"マウントされたファイル システム上の拡張属性ファイルが壊れています。"},  // ERROR_EA_FILE_CORRUPT
    {277, u"拡張属性テーブル ファイルがいっぱいです。"},  // ERROR_EA_TABLE_FULL
    {278, u"指定された拡張属性のハンドルが無効です。"},  // ERROR_INVALID_EA_HANDLE
    {282, u"マウントされたファイル システムは拡張属性をサポートしていません。"},  // ERROR_EAS_NOT_SUPPORTED
    {487, u"無効なアドレスにアクセスしようとしました。"},  // ERROR_INVALID_ADDRESS
    {534, u"演算結果が32ビットを超えました。"},  // ERROR_ARITHMETIC_OVERFLOW
    {994, u"拡張属性へのアクセスは拒否されました。"},  // ERROR_EA_ACCESS_DENIED
    {995, u"スレッドの終了またはアプリケーションの要求によって､ I/O 処理は中止されました。"},  // ERROR_OPERATION_ABORTED
    {996, u"重複I/Oイベントがシグナル状態ではありません。"},  // ERROR_IO_INCOMPLETE
    {997, u"重複I/O操作が進行中です。"},  // ERROR_IO_PENDING
    {1002, u"ウィンドウは送られたメッセージを処理できません。"},  // ERROR_INVALID_MESSAGE
    {1003, u"この関数を完了できません。"},  // ERROR_CAN_NOT_COMPLETE
    {1004, u"フラグが無効です。"},  // ERROR_INVALID_FLAGS
    {1006, u"開いているファイルのボリュームが外部から変更されたため､ ファイルはもう有効ではありません。"},  // ERROR_FILE_INVALID
    {1007, u"要求された操作はフルスクリーン モードでは実行できません。"},  // ERROR_FULLSCREEN_MODE
    {1009, u"構成レジストリ データベースが壊れています。"},  // ERROR_BADDB
    {1010, u"構成レジストリ キーが無効です。"},  // ERROR_BADKEY
    {1011, u"構成レジストリ キーを開けません。"},  // ERROR_CANTOPEN
    {1012, u"構成レジストリ キーを読み取れません。"},  // ERROR_CANTREAD
    {1013, u"構成レジストリ キーに書き込めません。"},  // ERROR_CANTWRITE
    {1021, u"親キーが揮発性のため､ 永続的なサブキーを作成できません。"},  // ERROR_CHILD_MUST_BE_VOLATILE
    {1051, u"実行中の他のサービスが依存しているため､ このサービスを停止できません。"},  // ERROR_DEPENDENT_SERVICES_RUNNING
    {1052, u"要求された制御はこのサービスに対して無効です。"},  // ERROR_INVALID_SERVICE_CONTROL
    {1057, u"アカウント名が無効か､ または存在しません。"},  // ERROR_INVALID_SERVICE_ACCOUNT
    {1059, u"循環したサービスの依存関係が指定されました。"},  // ERROR_CIRCULAR_DEPENDENCY
    {1063, u"サービス プロセスがサービス コントローラに接続できませんでした。"},  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
    {1064, u"サービスが制御要求を処理しているときに､ 例外が発生しました。"},  // ERROR_EXCEPTION_IN_SERVICE
    {1065, u"指定されたデータベースは存在しません。"},  // ERROR_DATABASE_DOES_NOT_EXIST
    {1071, u"指定されたサービス データベースのロックは無効です。"},  // ERROR_INVALID_SERVICE_LOCK
    {1074, u"システムは現在､ 前回正常起動時の構成で動作しています。"},  // ERROR_ALREADY_RUNNING_LKG
    {1076, u"現在のブートは既に正常なブートとして受け付けられています。"},  // ERROR_BOOT_ALREADY_ACCEPTED
    {1078, u"その名前は既にサービス名またはサービスの表示名として使われています。"},  // ERROR_DUPLICATE_SERVICE_NAME
    {1100, u"テープの終わりに達しました。"},  // ERROR_END_OF_MEDIA
    {1101, u"テープのファイル マークに達しました。"},  // ERROR_FILEMARK_DETECTED
    {1102, u"テープまたはパーティションの先頭に達しました。"},  // ERROR_BEGINNING_OF_MEDIA
    {1106, u"マルチボリューム パーティションの新しいテープにアクセスしたときに､ 現在のブロック サイズが正しくありませんでした。"},  // ERROR_INVALID_BLOCK_LENGTH
    {1107, u"テープを読み込むときにテープのパーティション情報が見つかりませんでした。"},  // ERROR_DEVICE_NOT_PARTITIONED
    {1111, u"I/Oバスがリセットされました。"},  // ERROR_BUS_RESET
    {1114, u"ダイナミック リンク ライブラリ (DLL) の初期化ルーチンが失敗しました。"},  // ERROR_DLL_INIT_FAILED
    {1117, u"I/Oデバイス エラーのため要求を実行できませんでした。"},  // ERROR_IO_DEVICE
    {1119, u"割り込み要求 (IRQ) を他のデバイスが使っているため､ このデバイスを開けません。"},  // ERROR_IRQ_BUSY
    {1121, u"シリアルI/Oのタイムアウトです。"},  // ERROR_COUNTER_TIMEOUT
    {1122, u"フロッピー ディスク上に､ 要求されたセクタのID アドレス マークが見つかりません。"},  // ERROR_FLOPPY_ID_MARK_NOT_FOUND
    {1123, u"フロッピー ディスク コントローラが報告したトラック番号が､ ドライブの位置と一致しません。"},  // ERROR_FLOPPY_WRONG_CYLINDER
    {1124, u"フロッピー ディスク コントローラが認識できないエラーを報告しました。"},  // ERROR_FLOPPY_UNKNOWN_ERROR
    {1125, u"フロッピー ディスク コントローラのレジスタの内容が矛盾しています。"},  // ERROR_FLOPPY_BAD_REGISTERS
    {1126, u"ハード ディスクへのアクセス中に､ 再調整操作が失敗しました。"},  // ERROR_DISK_RECALIBRATE_FAILED
    {1127, u"ハード ディスクへのアクセス中に､ 再試行してもディスク操作が失敗しました。"},  // ERROR_DISK_OPERATION_FAILED
    {1128, u"ハード ディスクへのアクセス中に､ ディスク コントローラのリセットが失敗しました。"},  // ERROR_DISK_RESET_FAILED
    {1129, u"テープの物理的な終わりに達しました。"},  // ERROR_EOM_OVERFLOW
    {1200, u"指定されたデバイス名は無効です。"},  // ERROR_BAD_DEVICE
    {1201, u"デバイスは現在接続されていませんが､ 接続は記憶されています。"},  // ERROR_CONNECTION_UNAVAIL
    {1202, u"ローカル デバイス名には既に記憶された接続があります。"},  // ERROR_DEVICE_ALREADY_REMEMBERED
    {1204, u"指定されたネットワーク プロバイダ名は無効です。"},  // ERROR_BAD_PROVIDER
    {1205, u"ネットワーク接続のプロファイルを開けません。"},  // ERROR_CANNOT_OPEN_PROFILE
    {1206, u"ネットワーク接続のプロファイルが壊れています。"},  // ERROR_BAD_PROFILE
    {1208, u"拡張エラーが発生しました。"},  // ERROR_EXTENDED_ERROR
    {1209, u"グループ名の形式が正しくありません。"},  // ERROR_INVALID_GROUPNAME
    {1210, u"コンピュータ名の形式が正しくありません。"},  // ERROR_INVALID_COMPUTERNAME
    {1211, u"イベント名の形式が正しくありません。"},  // ERROR_INVALID_EVENTNAME
    {1212, u"ドメイン名の形式が正しくありません。"},  // ERROR_INVALID_DOMAINNAME
    {1213, u"サービス名の形式が正しくありません。"},  // ERROR_INVALID_SERVICENAME
    {1214, u"ネットワーク名の形式が正しくありません。"},  // ERROR_INVALID_NETNAME
    {1215, u"共有名の形式が正しくありません。"},  // ERROR_INVALID_SHARENAME
    {1216, u"パスワードの形式が正しくありません。"},  // ERROR_INVALID_PASSWORDNAME
    {1217, u"メッセージ名の形式が正しくありません。"},  // ERROR_INVALID_MESSAGENAME
    {1218, u"メッセージの宛先の形式が正しくありません。"},  // ERROR_INVALID_MESSAGEDEST
    {1221, u"ワークグループ名またはドメイン名は､ 既にネットワーク上の別のコンピュータで使われています。"},  // ERROR_DUP_DOMAINNAME
    {1307, u"このセキュリティ ID は､ このオブジェクトの所有者として割り当てられません。"},  // ERROR_INVALID_OWNER
    {1308, u"このセキュリティ ID は､ このオブジェクトのプライマリ グループとして割り当てられません。"},  // ERROR_INVALID_PRIMARY_GROUP
    {1310, u"必須グループは無効にできません。"},  // ERROR_CANT_DISABLE_MANDATORY
    {1315, u"指定された名前はアカウント名として正しい形式ではありません。"},  // ERROR_INVALID_ACCOUNT_NAME
    {1318, u"指定されたグループは既に存在します。"},  // ERROR_GROUP_EXISTS
    {1324, u"入力されたパスワードに使用できない文字が含まれているため､ パスワードを更新できません。"},  // ERROR_ILL_FORMED_PASSWORD
    {1327, u"ユーザー アカウントの制限により､ ログオンできません。"},  // ERROR_ACCOUNT_RESTRICTION
    {1328, u"アカウントのログオン時間の制限により､ ログオンできません。"},  // ERROR_INVALID_LOGON_HOURS
    {1329, u"このユーザーはこのコンピュータからのログオンを許可されていません。"},  // ERROR_INVALID_WORKSTATION
    {1331, u"アカウントが無効になっているため､ ログオンできません。"},  // ERROR_ACCOUNT_DISABLED
    {1335, u"サブ機関の値が無効です。"},  // ERROR_INVALID_SUB_AUTHORITY
    {1336, u"アクセス制御リスト (ACL) の構造が無効です。"},  // ERROR_INVALID_ACL
    {1337, u"セキュリティ ID の構造が無効です。"},  // ERROR_INVALID_SID
    {1338, u"セキュリティ記述子の構造が無効です。"},  // ERROR_INVALID_SECURITY_DESCR
    {1343, u"識別子機関の値として無効な値が指定されました。"},  // ERROR_INVALID_ID_AUTHORITY
    {1344, u"セキュリティ情報の更新に使えるメモリが足りません。"},  // ERROR_ALLOTTED_SPACE_EXCEEDED
    {1345, u"指定された属性は無効か､ グループ全体の属性と互換性がありません。"},  // ERROR_INVALID_GROUP_ATTRIBUTES
    {1346, u"必要な偽装レベルが指定されていないか､ 指定された偽装レベルが無効です。"},  // ERROR_BAD_IMPERSONATION_LEVEL
    {1347, u"匿名レベルのセキュリティ トークンは開けません。"},  // ERROR_CANT_OPEN_ANONYMOUS
    {1348, u"要求された検証情報クラスが無効です。"},  // ERROR_BAD_VALIDATION_CLASS
    {1349, u"トークンの種類がその用途に適していません。"},  // ERROR_BAD_TOKEN_TYPE
    {1351, u"ドメイン コントローラが利用できないかアクセスが拒否されたため､ 構成情報を読み取れませんでした。"},  // ERROR_CANT_ACCESS_DOMAIN_INFO
    {1352, u"セキュリティ アカウント マネージャ (SAM) サーバーの状態が正しくないため､ セキュリティ操作を実行できませんでした。"},  // ERROR_INVALID_SERVER_STATE
    {1353, u"ドメインの状態が操作の実行に適していません。"},  // ERROR_INVALID_DOMAIN_STATE
    {1354, u"この操作は､ ドメインのプライマリ ドメイン コントローラでのみ実行できます。"},  // ERROR_INVALID_DOMAIN_ROLE
    {1356, u"指定されたドメインは既に存在します。"},  // ERROR_DOMAIN_EXISTS
    {1357, u"このサーバーがサポートするドメインの数を超えようとしました。"},  // ERROR_DOMAIN_LIMIT_EXCEEDED
    {1358, u"ディスク上の致命的なメディア障害またはデータ構造の破損のため､ 要求された操作を完了できません。"},  // ERROR_INTERNAL_DB_CORRUPTION
    {1359, u"内部エラーが発生しました。"},  // ERROR_INTERNAL_ERROR
    {1360, u"既に非汎用の種類に対応付けられたアクセス マスクに､ 汎用アクセスの種類が含まれています。"},  // ERROR_GENERIC_NOT_MAPPED
    {1361, u"セキュリティ記述子が正しい形式 (絶対形式または自己相対形式) ではありません。"},  // ERROR_BAD_DESCRIPTOR_FORMAT
    {1365, u"ログオン セッションは､ 要求された操作と矛盾する状態にあります。"},  // ERROR_BAD_LOGON_SESSION_STATE
    {1367, u"ログオン要求に無効なログオンの種類が含まれています。"},  // ERROR_INVALID_LOGON_TYPE
    {1368, u"名前付きパイプからデータを読み取るまでは､ そのパイプを使って偽装できません。"},  // ERROR_CANNOT_IMPERSONATE
    {1379, u"指定されたローカル グループは既に存在します。"},  // ERROR_ALIAS_EXISTS
    {1383, u"ローカル セキュリティ機関のデータベースの内部に矛盾があります。"},  // ERROR_INTERNAL_DB_ERROR
    {1388, u"新しいメンバのアカウントの種類が正しくないため､ ローカル グループに追加できません。"},  // ERROR_INVALID_MEMBER
    {1392, u"ファイルまたはディレクトリが壊れているため､ 読み取ることができません。"},  // ERROR_FILE_CORRUPT
    {1393, u"ディスク構造が壊れていて読み取ることができません。"},  // ERROR_DISK_CORRUPT
    {1400, u"ウィンドウ ハンドルが無効です。"},  // ERROR_INVALID_WINDOW_HANDLE
    {1401, u"メニュー ハンドルが無効です。"},  // ERROR_INVALID_MENU_HANDLE
    {1402, u"カーソル ハンドルが無効です。"},  // ERROR_INVALID_CURSOR_HANDLE
    {1403, u"アクセラレータ テーブル ハンドルが無効です。"},  // ERROR_INVALID_ACCEL_HANDLE
    {1404, u"フック ハンドルが無効です。"},  // ERROR_INVALID_HOOK_HANDLE
    {1405, u"複数ウィンドウの位置構造体のハンドルが無効です。"},  // ERROR_INVALID_DWP_HANDLE
    {1407, u"ウィンドウ クラスが見つかりません。"},  // ERROR_CANNOT_FIND_WND_CLASS
    {1409, u"ホット キーは既に登録されています。"},  // ERROR_HOTKEY_ALREADY_REGISTERED
    {1410, u"クラスは既に存在します。"},  // ERROR_CLASS_ALREADY_EXISTS
    {1411, u"クラスは存在しません。"},  // ERROR_CLASS_DOES_NOT_EXIST
    {1412, u"クラスにはまだ開いているウィンドウがあります。"},  // ERROR_CLASS_HAS_WINDOWS
    {1413, u"インデックスが無効です。"},  // ERROR_INVALID_INDEX
    {1414, u"アイコン ハンドルが無効です。"},  // ERROR_INVALID_ICON_HANDLE
    {1418, u"スレッドはクリップボードを開いていません。"},  // ERROR_CLIPBOARD_NOT_OPEN
    {1419, u"ホット キーは登録されていません。"},  // ERROR_HOTKEY_NOT_REGISTERED
    {1421, u"コントロール ID が見つかりません。"},  // ERROR_CONTROL_ID_NOT_FOUND
    {1422, u"コンボ ボックスにエディット コントロールがないため､ このメッセージは無効です。"},  // ERROR_INVALID_COMBOBOX_MESSAGE
    {1424, u"エディット コントロールの高さは256未満でなければなりません。"},  // ERROR_INVALID_EDIT_HEIGHT
    {1425, u"デバイス コンテキスト (DC) のハンドルが無効です。"},  // ERROR_DC_NOT_FOUND
    {1426, u"フック プロシージャの種類が無効です。"},  // ERROR_INVALID_HOOK_FILTER
    {1427, u"フック プロシージャが無効です。"},  // ERROR_INVALID_FILTER_PROC
    {1428, u"モジュール ハンドルがない場合､ 非ローカル フックは設定できません。"},  // ERROR_HOOK_NEEDS_HMOD
    {1429, u"このフック プロシージャはグローバルにのみ設定できます。"},  // ERROR_GLOBAL_ONLY_HOOK
    {1431, u"フック プロシージャはインストールされていません。"},  // ERROR_HOOK_NOT_INSTALLED
    {1432, u"単一選択リスト ボックスに対するメッセージが無効です。"},  // ERROR_INVALID_LB_MESSAGE
    {1435, u"別のスレッドが作成したオブジェクトは破棄できません。"},  // ERROR_DESTROY_OBJECT_OF_OTHER_THREAD
    {1436, u"子ウィンドウはメニューを持つことができません。"},  // ERROR_CHILD_WINDOW_MENU
    {1438, u"メッセージ ボックスのスタイルが無効です。"},  // ERROR_INVALID_MSGBOX_STYLE
    {1439, u"システム全体 (SPI_*) のパラメータが無効です。"},  // ERROR_INVALID_SPI_VALUE
    {1441, u"位置を一度に変えるウィンドウは､ すべて同じ親ウィンドウを持っていなければなりません。"},  // ERROR_HWNDS_HAVE_DIFF_PARENT
    {1443, u"GW_* コマンドが無効です。"},  // ERROR_INVALID_GW_COMMAND
    {1444, u"スレッド ID が無効です。"},  // ERROR_INVALID_THREAD_ID
    {1448, u"スクロール バーの範囲はMAXLONGを超えることはできません。"},  // ERROR_INVALID_SCROLLBAR_RANGE
    {1449, u"ウィンドウの表示コマンドが無効です。"},  // ERROR_INVALID_SHOWWIN_COMMAND
    {1500, u"イベント ログ ファイルが壊れています。"},  // ERROR_EVENTLOG_FILE_CORRUPT
    {1501, u"イベント ログ ファイルを開けなかったため､ イベント ログ サービスを開始できませんでした。"},  // ERROR_EVENTLOG_CANT_START
    {1503, u"イベント ログ ファイルが読み取りの間に変更されました。"},  // ERROR_EVENTLOG_FILE_CHANGED
    {1751, u"エンドポイント マッパーのエントリが無効です。"},  // EPT_S_INVALID_ENTRY
    {1752, u"エンドポイント マッパーでは要求された操作を実行できません。"},  // EPT_S_CANT_PERFORM_OP
    {1753, u"エンドポイント マッパーに使用できるエンドポイントがありません。"},  // EPT_S_NOT_REGISTERED
    {1784, u"供給されたユーザー バッファは､ 要求された操作に対しては無効です。"},  // ERROR_INVALID_USER_BUFFER
    {1793, u"ユーザー アカウントの有効期限が切れています。"},  // ERROR_ACCOUNT_EXPIRED
    {1799, u"指定されたセパレータ ファイルが無効です。"},  // ERROR_INVALID_SEPARATOR_FILE
    {1800, u"指定されたプリンタの優先順位が無効です。"},  // ERROR_INVALID_PRIORITY
    {1801, u"プリンタ名が無効です。"},  // ERROR_INVALID_PRINTER_NAME
    {1803, u"プリンタ コマンドが無効です。"},  // ERROR_INVALID_PRINTER_COMMAND
    {1804, u"指定されたデータ型が無効です。"},  // ERROR_INVALID_DATATYPE
    {1805, u"指定された環境が無効です。"},  // ERROR_INVALID_ENVIRONMENT
    {1810, u"信頼関係にあるドメインの名前またはセキュリティ ID が､ 信頼情報と一致しません。"},  // ERROR_DOMAIN_TRUST_INCONSISTENT
    {1899, u"エンドポイント マッパーのデータベース エントリを作成できませんでした。"},  // EPT_S_CANT_CREATE
    {2202, u"指定されたユーザー名は無効です。"},  // NERR_BadUsername
    {2404, u"デバイスはアクティブなプロセスが使用中のため､ 切断できません。"},  // NERR_DevInUse
};

// Compares each row with the one before it. That is enough for the whole table because order
// carries over between neighbours: 1 < 2 and 2 < 4 also settle 1 < 4. It is constexpr so that the
// static_assert below can run it. A table of one row would pass, as there is no pair to compare.
constexpr bool IsSorted() {
    // Starts at 1 since the body reads row i - 1; from 0 that index would wrap round to the
    // largest size_t. The last pair compared is 2202 and 2404.
    for (std::size_t i = 1; i < std::size(kSystemErrors); ++i) {
        // Using >= rather than > also turns down equal numbers. With two rows numbered 87,
        // lower_bound would stop at the first and the second text could never be shown, so a
        // repeated number fails just as 6 placed before 5 does.
        if (kSystemErrors[i - 1].number >= kSystemErrors[i].number) return false;
    }
    return true;
}
// Stops the build when a row is added in the wrong place. lower_bound discards about half of the
// remaining rows at each step on the strength of the order, so a misplaced row could leave some
// numbers without a text although their row exists. A row for 3 would have to stand after 2 and
// before 4.
static_assert(IsSorted());

}  // namespace

// Works in two steps: the search yields the first row that is not smaller, and a test for equality
// then tells a hit from a gap. An errno value must go through SystemErrorNumber first, because the
// two numberings differ: EBUSY is 16 on Linux, and row 16 speaks of a current directory that
// cannot be removed, whereas EBUSY is meant to read as 5.
QString SystemErrorText(int32_t windowsErrorNumber) {
    // One past the last row. lower_bound returns it when every row is smaller than the wanted
    // number, so it is both the limit of the search and a sign of a miss.
    const auto* end = std::end(kSystemErrors);
    // Finds the first row whose number is not below the wanted one. For 87 it passes everything up
    // to 86 and lands on 87 itself; for 3 it passes 1 and 2 and lands on 4; for 0 or -5 it lands
    // on the first row, 1; for 3000 it yields the end, the last row being 2404. The lambda takes
    // the row first and the value second, as lower_bound calls it; upper_bound would swap them.
    const auto* it = std::lower_bound(std::begin(kSystemErrors), end, windowsErrorNumber,
                                      [](const SystemErrorRow& row, int32_t n) { return row.number < n; });
    // The end is tested first because it must not be dereferenced, and || skips the second test
    // when the first holds. The second test catches the gaps: a search for 3 arrived at row 4, and
    // without this check the caller would get that row's text. A miss gives a null QString, for
    // which isEmpty() is true, so a caller that must show something has to fall back on the
    // number.
    if (it == end || it->number != windowsErrorNumber) return QString();
    // Reads up to the closing zero and copies the text, so the caller's string can be changed
    // without touching the table.
    return QString::fromUtf16(it->text);
}

// Folds many errno values into a few numbers, which cannot be undone: 5 no longer tells whether
// EACCES or EBUSY came in. The value must be the positive errno; -ENOENT fits no case and gives
// 1117. Only the argument is read, not the global errno, so a caller should save errno right after
// the failing call, before another call changes it.
int32_t SystemErrorNumber(int err, bool opening) {
    // A value may appear in one case only, or the switch does not compile. Linux gives some errno
    // names the same value, ENOTSUP and EOPNOTSUPP for instance, so a second name for a listed
    // value needs no case and cannot have one.
    switch (err) {
    // Kept apart from the default, which would turn success into 1117. SystemErrorText(0) is
    // empty, so success leads to no message.
    case 0: return 0;
    case ENOENT:
    // ENOTDIR arises when something in the middle of the path is not a folder, as in /dev/null/x.
    // Nothing can exist at such a path, so it reads like ENOENT.
    case ENOTDIR: return 2;
    case ENXIO:
    // The one place where opening counts. A simulated link whose peer vanishes while open returns
    // ENODEV from Read; with opening left false this becomes 31, a device that is attached but not
    // working. Passing true for that error would give 2, a file that cannot be found, although the
    // port had been open.
    case ENODEV: return opening ? 2 : 31;
    case EACCES:
    case EPERM:
    case EROFS:
    // EBUSY is what OpenSimulated returns for a peer already held by another link. It joins the
    // permission errors as Windows, too, answers a second open of a serial port with access
    // denied. Row 170, which speaks of a resource in use, is therefore not reached from here.
    case EBUSY: return 5;
    case EBADF: return 6;
    case EINVAL:
    // A value out of range is a bad parameter from the caller's side, so ERANGE shares the number
    // and text of EINVAL.
    case ERANGE: return 87;
    case ENOTTY:
    case ENOSYS:
    // ENOTTY is how tcgetattr and similar calls refuse a descriptor that is not a terminal; the
    // other two say that an operation is not offered. In each case repeating the request will
    // hardly help, unlike with a time-out.
    case EOPNOTSUPP: return 1;
    case ENOMEM: return 8;
    case EMFILE:
    // EMFILE is the limit of this process and ENFILE that of the whole system. The text of 4 says
    // only that the file cannot be opened, so the message does not show which limit was met.
    case ENFILE: return 4;
    case ETIMEDOUT: return 1121;
    // EINTR and EAGAIN end up here too. They often mean no more than try again, so a caller that
    // wants to retry has to look at errno before converting it, because 1117 no longer shows the
    // difference. Thanks to this branch, a newly met errno value still yields a number that has a
    // text in the table.
    default: return 1117;
    }
}
