<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>kelvo::app::AboutApplicationPage</name>
    <message>
        <source>О приложении</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Описание приложения</source>
        <translation>About the application</translation>
    </message>
    <message>
        <source>Контакты</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>© 2026 Kelvo. Все права защищены.
Распространяется по лицензии Kelvo.</source>
        <translation>© 2026 Kelvo. All rights reserved.
Distributed under the Kelvo licence.</translation>
    </message>
    <message>
        <source>Версия</source>
        <translation>Version</translation>
    </message>
</context>
<context>
    <name>kelvo::app::AppBar</name>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
</context>
<context>
    <name>kelvo::app::CardUtils</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Не то устройство КЕЛВО. <byte value="xd"/>
Подключите устройство КЕЛВО, с которым работали, и нажмите кнопку &apos;ОК&apos;</source>
        <translation>Wrong KELVO token. <byte value="xd"/>
Attach the KELVO token you were working with and press &apos;OK&apos;</translation>
    </message>
    <message>
        <source>Подключено более одного устройства КЕЛВО. <byte value="xd"/>
Подключите ровно одно устройство КЕЛВО и нажмите кнопку &apos;ОК&apos;</source>
        <translation>More than one KELVO token is attached. <byte value="xd"/>
Attach exactly one KELVO token and press &apos;OK&apos;</translation>
    </message>
    <message>
        <source>Носитель занят другой программой. <byte value="xd"/>
Дождитесь окончания её работы и нажмите кнопку &apos;ОК&apos;</source>
        <translation>The token is in use by another program. <byte value="xd"/>
Wait until it has finished and press &apos;OK&apos;</translation>
    </message>
    <message>
        <source>Не удалось соединиться с устройством Келво. <byte value="xd"/>
Подключите устройство КЕЛВО и нажмите кнопку &apos;ОК&apos;</source>
        <translation>Could not connect to the KELVO token. <byte value="xd"/>
Attach the KELVO token and press &apos;OK&apos;</translation>
    </message>
    <message>
        <source>Не удалось соединиться с устройством КЕЛВО. <byte value="xd"/>
Превышено максимальное количество попыток присоединения. Попробуйте перезапустить приложение.</source>
        <translation>Could not connect to the KELVO token. <byte value="xd"/>
Too many connection attempts. Try restarting the application.</translation>
    </message>
    <message>
        <source>Не удалось соединиться с устройством КЕЛВО. <byte value="xd"/>
Подключите устройство КЕЛВО и нажмите кнопку &apos;ОК&apos;</source>
        <translation>Could not connect to the KELVO token. <byte value="xd"/>
Attach the KELVO token and press &apos;OK&apos;</translation>
    </message>
    <message>
        <source>Не удалось соединиться с устройством КЕЛВО и считать список групп. <byte value="xd"/>
Попробуйте перезапустить приложение.</source>
        <translation>Could not connect to the KELVO token and read the group list. <byte value="xd"/>
Try restarting the application.</translation>
    </message>
    <message>
        <source>Не удалось считать список групп. <byte value="xd"/>
%1</source>
        <translation>Could not read the group list. <byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>kelvo::app::DialogForm</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::MainForm</name>
    <message>
        <source>Подключите устройство КЕЛВО и нажмите кнопку &apos;Старт&apos;</source>
        <translation>Attach the KELVO token and press &apos;Start&apos;</translation>
    </message>
    <message>
        <source>О приложении</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Старт с USB</source>
        <translation>Start from USB</translation>
    </message>
    <message>
        <source>Не удалось подключиться к КЕЛВО. <byte value="xd"/>
Переподключите устройство КЕЛВО и нажмите кнопку &apos;Старт&apos;</source>
        <translation>Could not connect to KELVO. <byte value="xd"/>
Reattach the KELVO token and press &apos;Start&apos;</translation>
    </message>
    <message>
        <source>Подключение...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Подключите ровно одно устройство КЕЛВО и нажмите ОК</source>
        <translation>Attach exactly one KELVO token and press OK</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Установлено значение PUK по умолчанию! Смените PUK!</source>
        <translation>The PUK is the default one! Change the PUK!</translation>
    </message>
    <message>
        <source>Сменить PUK</source>
        <translation>Change PUK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::MainPage</name>
    <message>
        <source>Для себя</source>
        <translation>For myself</translation>
    </message>
    <message>
        <source>Точка-точка</source>
        <translation>Point to point</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Режим работы</source>
        <translation>Work mode</translation>
    </message>
    <message>
        <source>Открыть файл для зашифрования…</source>
        <translation>Open a file to encrypt…</translation>
    </message>
    <message>
        <source>Открыть файл для расшифрования…</source>
        <translation>Open a file to decrypt…</translation>
    </message>
    <message>
        <source>Зашифровать</source>
        <translation>Encrypt</translation>
    </message>
    <message>
        <source>Расшифровать</source>
        <translation>Decrypt</translation>
    </message>
    <message>
        <source>Очистить все формы</source>
        <translation>Clear all fields</translation>
    </message>
    <message>
        <source>Настройки приложения</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Управление паролями</source>
        <translation>Passwords</translation>
    </message>
    <message>
        <source>Управление группами</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>Управление носителем</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>О приложении</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Блокнот</source>
        <translation>Notepad</translation>
    </message>
    <message>
        <source>Стартовая страница</source>
        <translation>Start page</translation>
    </message>
    <message>
        <source>Разделы</source>
        <translation>Sections</translation>
    </message>
</context>
<context>
    <name>kelvo::app::MessageDialog</name>
    <message>
        <source>Данные для отправки</source>
        <translation>Data to send</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
</context>
<context>
    <name>kelvo::app::MyApp</name>
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Носитель</source>
        <translation>&amp;Token</translation>
    </message>
    <message>
        <source>&amp;Вид</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Светлая тема</source>
        <translation>Light theme</translation>
    </message>
    <message>
        <source>Тёмная тема</source>
        <translation>Dark theme</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Как в системе</source>
        <translation>As in the system</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::PasswordChangePage</name>
    <message>
        <source>ПИН</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PUK</source>
        <translation>PUK</translation>
    </message>
    <message>
        <source>Пароль очистки</source>
        <translation>Wipe password</translation>
    </message>
    <message>
        <source>Пароль Блокнота</source>
        <translation>Notepad password</translation>
    </message>
    <message>
        <source>ПИН</source>
        <comment>inside a sentence</comment>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PUK</source>
        <comment>inside a sentence</comment>
        <translation>PUK</translation>
    </message>
    <message>
        <source>Пароль очистки</source>
        <comment>inside a sentence</comment>
        <translation>wipe password</translation>
    </message>
    <message>
        <source>Пароль Блокнота</source>
        <comment>inside a sentence</comment>
        <translation>notepad password</translation>
    </message>
    <message>
        <source>Новый %1</source>
        <translation>New %1</translation>
    </message>
    <message>
        <source>Сменить ПИН</source>
        <translation>Change PIN</translation>
    </message>
    <message>
        <source>Новый ПИН успешно установлен!</source>
        <translation>The new PIN has been set!</translation>
    </message>
    <message>
        <source>Сменить PUK</source>
        <translation>Change PUK</translation>
    </message>
    <message>
        <source>Новый PUK успешно установлен!</source>
        <translation>The new PUK has been set!</translation>
    </message>
    <message>
        <source>Разблокировать ПИН</source>
        <translation>Unblock PIN</translation>
    </message>
    <message>
        <source>ПИН разблокирован и новое значение успешно установлено!</source>
        <translation>The PIN is unblocked and its new value has been set!</translation>
    </message>
    <message>
        <source>Пароль очистки успешно установлен!</source>
        <translation>The wipe password has been set!</translation>
    </message>
    <message>
        <source>Сменить пароль Блокнота</source>
        <translation>Change notepad password</translation>
    </message>
    <message>
        <source>Пароль Блокнота успешно установлен!</source>
        <translation>The notepad password has been set!</translation>
    </message>
    <message>
        <source>Разблокировать пароль Блокнота</source>
        <translation>Unblock notepad password</translation>
    </message>
    <message>
        <source>Пароль Блокнота разблокирован и новое значение успешно установлено!</source>
        <translation>The notepad password is unblocked and its new value has been set!</translation>
    </message>
    <message>
        <source>Необходимо ввести %1</source>
        <translation>Enter the %1</translation>
    </message>
    <message>
        <source>Необходимо ввести новый %1</source>
        <translation>Enter the new %1</translation>
    </message>
    <message>
        <source>Необходимо повторно ввести новый %1</source>
        <translation>Enter the new %1 again</translation>
    </message>
    <message>
        <source>Введённые значения нового %1 не совпадают</source>
        <translation>The new %1 values do not match</translation>
    </message>
    <message>
        <source>Повторите ввод</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>kelvo::app::PasswordChangeSelectPage</name>
    <message>
        <source>Управление паролями</source>
        <translation>Passwords</translation>
    </message>
    <message>
        <source>Сменить ПИН</source>
        <translation>Change PIN</translation>
    </message>
    <message>
        <source>Разблокировать ПИН</source>
        <translation>Unblock PIN</translation>
    </message>
    <message>
        <source>Сменить PUK</source>
        <translation>Change PUK</translation>
    </message>
    <message>
        <source>Сменить пароль очистки</source>
        <translation>Change wipe password</translation>
    </message>
</context>
<context>
    <name>kelvo::app::PasswordDialog</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Забыли или заблокировали ПИН?</source>
        <translation>Forgot or blocked your PIN?</translation>
    </message>
    <message>
        <source>Забыли или заблокировали пароль?</source>
        <translation>Forgot or blocked your password?</translation>
    </message>
    <message>
        <source>Введите ПИН код</source>
        <translation>Enter the PIN</translation>
    </message>
    <message>
        <source>Введите PUK код</source>
        <translation>Enter the PUK</translation>
    </message>
    <message>
        <source>Введите Пароль очистки</source>
        <translation>Enter the wipe password</translation>
    </message>
    <message>
        <source>Введите Пароль Блокнота</source>
        <translation>Enter the notepad password</translation>
    </message>
    <message>
        <source>Необходимо ввести ПИН код</source>
        <translation>Enter the PIN</translation>
    </message>
    <message>
        <source>Необходимо ввести PUK код</source>
        <translation>Enter the PUK</translation>
    </message>
    <message>
        <source>Необходимо ввести Пароль очистки</source>
        <translation>Enter the wipe password</translation>
    </message>
    <message>
        <source>Необходимо ввести Пароль Блокнота</source>
        <translation>Enter the notepad password</translation>
    </message>
    <message>
        <source>ПИН код</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PUK код</source>
        <translation>PUK</translation>
    </message>
    <message>
        <source>Пароль очистки</source>
        <translation>Wipe password</translation>
    </message>
    <message>
        <source>Пароль Блокнота</source>
        <translation>Notepad password</translation>
    </message>
    <message>
        <source>Ошибка соединения с устроством</source>
        <translation>Could not connect to the token</translation>
    </message>
    <message>
        <source>Неверный ПИН!</source>
        <translation>Wrong PIN!</translation>
    </message>
    <message>
        <source>ПИН заблокирован!</source>
        <translation>The PIN is blocked!</translation>
    </message>
</context>
<context>
    <name>kelvo::app::ProgressScreen</name>
    <message>
        <source>Операция выполняется...</source>
        <translation>Operation in progress...</translation>
    </message>
</context>
<context>
    <name>kelvo::app::SettingsPage</name>
    <message>
        <source>Для себя</source>
        <translation>For myself</translation>
    </message>
    <message>
        <source>Точка-точка</source>
        <translation>Point to point</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Предупреждать о пустой парольной фразе</source>
        <translation>Warn about an empty pass phrase</translation>
    </message>
    <message>
        <source>Повторный ввод парольной фразы</source>
        <translation>Repeat the pass phrase</translation>
    </message>
    <message>
        <source>Тёмная тема</source>
        <translation>Dark theme</translation>
    </message>
    <message>
        <source>Режим по умолчанию</source>
        <translation>Default mode</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Как в системе</source>
        <translation>As in the system</translation>
    </message>
</context>
<context>
    <name>kelvo::app::TokenStatus</name>
    <message>
        <source>Серийный номер %1, версия %2</source>
        <translation>Serial number %1, version %2</translation>
    </message>
    <message>
        <source>Носитель не подключён</source>
        <translation>No token attached</translation>
    </message>
    <message>
        <source>Подключено несколько носителей</source>
        <translation>Several tokens attached</translation>
    </message>
    <message>
        <source>Установлено значение PUK по умолчанию! Смените PUK!</source>
        <translation>The PUK is the default one! Change the PUK!</translation>
    </message>
</context>
</TS>
